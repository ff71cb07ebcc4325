/* Preloaded into a script's shell to play a busy machine, on which a child
 * the shell has forked may run only well after the shell has gone on. Such
 * a child (a subshell, or a command before its exec) waits LATE_MS
 * milliseconds (1000 unless set), or with LATE_UNTIL set until that file
 * exists (LATE_MS at most), before it
 * - opens a file to write whose path ends in LATE_OPEN_SUFFIX: the
 *   redirection of a command started in the background;
 * - ignores the signal numbered LATE_IGNORE_SIGNAL: a subshell's first
 *   `trap ''`, or the SIGINT a shell without job control ignores in a
 *   command it starts in the background, before its exec;
 * - moves to a process group, with LATE_AT_SETPGID set: what a shell with
 *   job control has a child do before anything else, a service's start
 *   (in a shell's child only);
 *   with LATE_LOSE_SIGNAL set, the child loses that signal while it waits,
 *   as a shell's child may lose one that comes before it runs the
 *   program it was forked for.
 * - sends the signal numbered LATE_KILL_SIGNAL: the runner's first process
 *   (a child of the runner) as it pauses the job or passes a stop on to it,
 *   while the job goes on.
 * With LATE_MARK set, it first writes its pid to that file. With
 * LATE_NTH=N set too, the children add a line to that file instead, and
 * only the Nth waits. The shell
 * itself, and every program it runs (a new image loads the shim anew), do
 * all at once.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*OpenAtCall)(int, const char*, int, ...);
typedef int (*SigactionCall)(int, const struct sigaction*, struct sigaction*);

static pid_t loaded_in;

__attribute__((constructor)) static void Loaded(void)
{
    loaded_in = getpid();
}

/* Looked up at first use: another library's constructor may open a file
 * before this one's has run. */
static int RealOpenAt(int dir, const char* path, int flags, mode_t mode)
{
    static OpenAtCall real;
    if (real == NULL) {
        real = (OpenAtCall)dlsym(RTLD_NEXT, "openat");
    }
    return real(dir, path, flags, mode);
}

static void Late(void)
{
    const char* mark = getenv("LATE_MARK");
    if (mark != NULL) {
        char line[32];
        const int length = snprintf(line, sizeof line, "%d\n", (int)getpid());
        const char* nth = getenv("LATE_NTH");
        const int file = RealOpenAt(AT_FDCWD, mark,
                                    O_WRONLY | O_CREAT | (nth != NULL ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
        if (file >= 0) {
            /* A short write leaves a mark the test never reads whole, and says so. */
            const ssize_t written = write(file, line, (size_t)length);
            (void)written;
            /* Appended whole, each line at its own place. */
            const off_t end = lseek(file, 0, SEEK_CUR);
            close(file);
            if (nth != NULL && end != (off_t)length * atol(nth)) {
                return;
            }
        }
    }
    const char* ms = getenv("LATE_MS");
    const long wait = ms != NULL ? atol(ms) : 1000;
    const char* until = getenv("LATE_UNTIL");
    if (until != NULL) {
        for (long waited = 0; waited < wait && access(until, F_OK) != 0; waited += 10) {
            const struct timespec tick = {0, 10 * 1000000L};
            nanosleep(&tick, NULL);
        }
        return;
    }
    struct timespec left = {wait / 1000, (wait % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

/* Waits as Late() does when `signal` is LATE_KILL_SIGNAL in a forked child. */
static void MaybeLateKill(int signal)
{
    const char* late = getenv("LATE_KILL_SIGNAL");
    if (late != NULL && signal == atoi(late) && getpid() != loaded_in) {
        Late();
    }
}

static void MaybeLateOpen(const char* path, int flags)
{
    const char* suffix = getenv("LATE_OPEN_SUFFIX");
    if (suffix == NULL || path == NULL || (flags & (O_WRONLY | O_RDWR)) == 0 || getpid() == loaded_in) {
        return;
    }
    const size_t length = strlen(path);
    const size_t suffixLength = strlen(suffix);
    if (length >= suffixLength && strcmp(path + length - suffixLength, suffix) == 0) {
        Late();
    }
}

static int RealSigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    static SigactionCall real;
    if (real == NULL) {
        real = (SigactionCall)dlsym(RTLD_NEXT, "sigaction");
    }
    return real(signal, action, old);
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    const char* late = getenv("LATE_IGNORE_SIGNAL");
    if (late != NULL && action != NULL && action->sa_handler == SIG_IGN && signal == atoi(late) &&
        getpid() != loaded_in) {
        Late();
    }
    return RealSigaction(signal, action, old);
}

static mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

/* Every open goes on as the C library's openat, which its open is too. */
static int OpenLate(int dir, const char* path, int flags, mode_t mode)
{
    MaybeLateOpen(path, flags);
    return RealOpenAt(dir, path, flags, mode);
}

/* The mode, which follows the flags only when a file may be made. */
#define MODE_AFTER(flags)                                                   \
    va_list args;                                                           \
    va_start(args, flags);                                                  \
    const mode_t mode = ModeOf(flags, args);                                \
    va_end(args)

int open(const char* path, int flags, ...)
{
    MODE_AFTER(flags);
    return OpenLate(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    MODE_AFTER(flags);
    return OpenLate(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    MODE_AFTER(flags);
    return OpenLate(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    MODE_AFTER(flags);
    return OpenLate(dir, path, flags, mode);
}

typedef int (*SetpgidCall)(pid_t, pid_t);

int setpgid(pid_t pid, pid_t group)
{
    static SetpgidCall real;
    /* A shell's child, not a program's (the runner's first process moves
     * to a group of its own too). */
    if (getenv("LATE_AT_SETPGID") != NULL && getpid() != loaded_in &&
        strcmp(program_invocation_short_name, "bash") == 0) {
        const char* lose = getenv("LATE_LOSE_SIGNAL");
        struct sigaction ignore, old;
        memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        if (lose != NULL) {
            RealSigaction(atoi(lose), &ignore, &old);
        }
        Late();
        if (lose != NULL) {
            RealSigaction(atoi(lose), &old, NULL);
        }
    }
    if (real == NULL) {
        real = (SetpgidCall)dlsym(RTLD_NEXT, "setpgid");
    }
    return real(pid, group);
}

typedef int (*KillCall)(pid_t, int);

/* The C library's killpg is its kill of the negated group, but not through
 * the kill a preload can replace: each is passed on by itself, as `name`. */
static int KillLate(const char* name, KillCall* real, pid_t target, int signal)
{
    MaybeLateKill(signal);
    if (*real == NULL) {
        *real = (KillCall)dlsym(RTLD_NEXT, name);
    }
    return (*real)(target, signal);
}

int kill(pid_t pid, int signal)
{
    static KillCall real;
    return KillLate("kill", &real, pid, signal);
}

int killpg(pid_t group, int signal)
{
    static KillCall real;
    return KillLate("killpg", &real, group, signal);
}
