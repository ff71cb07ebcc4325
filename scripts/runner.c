/* Runs one job of a script (or one of the services that serve its jobs) in
 * a PID namespace of its own, so that the kernel, not a walk of /proc, ends
 * everything the job started: the namespace's first process (the init
 * below) is ours, and when it ends, the kernel kills every other process of
 * the namespace, in whatever process group or session it went to.
 *
 *   runner --probe
 *       ends with 0 when a namespace can be made here, else says why.
 *   runner [--serve] [--no-namespace] [--name TEXT] [--ready FILE] [--parent PID] [--close FD]...
 *          -- COMMAND [WORD...]
 *
 * The runner (the outer process, in the script's process group) starts the
 * init, which starts COMMAND, the job's main process, in a process group of
 * its own. The runner ends with the init's status: the main process's own,
 * or 128 and its signal, as a shell reports it.
 *
 * What ends the job, whichever comes first:
 * - the main process ends (a job) or SIGTERM reaches the runner: the init
 *   sends SIGTERM (and SIGCONT, for what a pause stopped) to every other
 *   process of the namespace, waits up to 10 s for them, says so when some
 *   are left ("TEXT did not end within 10 s of SIGTERM; killing what is
 *   left of it") and ends, which kills them;
 * - the runner ends, by SIGKILL too: the init dies with it (a parent-death
 *   signal), and the namespace with the init;
 * - the script ends, by SIGKILL too: the runner hears it as SIGTERM (a
 *   parent-death signal; PID, the script's shell, given with --parent) and
 *   ends the job as above, so that the job's own clean-up runs.
 * With --serve (a service: a bus daemon that forks, the display), the main
 * process ending ends nothing: the namespace lives until SIGTERM or its last
 * process ends; its status goes to FILE (--ready), written whole by a
 * rename, so that a script can wait for a service's start.
 *
 * A pause: SIGTSTP to the runner (a Ctrl-Z at the terminal reaches the
 * script's whole group) stops every process of the namespace in one step,
 * kill(-1, SIGSTOP) from its init, which a fork at that moment cannot
 * escape; SIGCONT to the runner (fg, bg) continues them. While paused, the
 * runner looks at its script each tenth of a second: a script continued
 * alone continues the job; a script that holds a stop (SIGINT, SIGTERM,
 * SIGHUP), which a stopped process acts on only once continued, is
 * continued so that it can end the job. SIGINT, SIGQUIT and SIGHUP the
 * runner ignores: the script, which hears them too, ends the job in its
 * order, while what serves it still runs.
 *
 * The namespace has its own /proc (and its mounts are private to it), so
 * that a test that reads /proc or its own pid sees the job's view. A user
 * other than root makes it inside a user namespace of its own, where its
 * uid and gid stay what they are.
 *
 * With --no-namespace (where none can be made), the init is a child
 * subreaper that signals the main process's group only: what moved to a
 * group of its own may outlive the job.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kGraceMs = 10000, kPausedLookMs = 100 };

static const char* name = "the job";
static const char* ready = NULL;
static int serve = 0;
static int namespaced = 1;

static long long NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int StatusOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* Ends this process as `status` says a child ended. */
static void EndAs(int status)
{
    _exit(StatusOf(status));
}

static sigset_t Handled(void)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

/* The dispositions the job gets: a shell without job control starts its
 * background commands with SIGINT and SIGQUIT ignored, which a job must not
 * inherit (the runner's own stop would be the only one it heard). */
static void Defaults(void)
{
    const int reset[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD, SIGCONT};
    for (size_t i = 0; i < sizeof reset / sizeof reset[0]; ++i) {
        signal(reset[i], SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
}

/* Writes `text` to the file `path`; 0, or -1 with errno. */
static int WriteFile(const char* path, const char* text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    const size_t length = strlen(text);
    const ssize_t wrote = write(file, text, length);
    const int error = errno;
    close(file);
    errno = error;
    return wrote == (ssize_t)length ? 0 : -1;
}

/* A user namespace in which the caller keeps its own uid and gid (so that
 * what the job makes is still the user's own, and a program that checks
 * for root sees what it sees outside), holding every capability there,
 * which a PID namespace and a /proc of its own need; or -1 with errno. */
static int OwnUserNamespace(void)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER) != 0) {
        return -1;
    }
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)uid, (unsigned)uid);
    if (WriteFile("/proc/self/uid_map", map) != 0) {
        return -1;
    }
    /* An unprivileged user may map its group only once setgroups is denied. */
    if (WriteFile("/proc/self/setgroups", "deny") != 0 && errno != ENOENT) {
        return -1;
    }
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)gid, (unsigned)gid);
    return WriteFile("/proc/self/gid_map", map);
}

/* A PID namespace for the caller's children, or -1 with errno (and `why`,
 * what failed). A user other than root may not make one where it is, but
 * may in a user namespace of its own, where the kernel allows those. */
static int Unshare(const char** why)
{
    *why = "cannot make a PID namespace";
    if (unshare(CLONE_NEWPID) == 0) {
        return 0;
    }
    if (errno != EPERM) {
        return -1;
    }
    if (OwnUserNamespace() != 0) {
        *why = "cannot make a PID namespace, nor a user namespace to make one in";
        return -1;
    }
    return unshare(CLONE_NEWPID);
}

/* In the namespace's first process: a mount namespace of its own (the
 * runner keeps the script's, where it reads the script's /proc), with its
 * own /proc and no mount reaching the script's. */
static int OwnProc(void)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) {
        return -1;
    }
    return mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, NULL);
}

static int Probe(void)
{
    const char* why = NULL;
    if (Unshare(&why) != 0) {
        fprintf(stderr, "%s: %s", why, strerror(errno));
        return 1;
    }
    const pid_t init = fork();
    if (init < 0) {
        fprintf(stderr, "cannot start a namespace's first process: %s", strerror(errno));
        return 1;
    }
    if (init == 0) {
        if (OwnProc() != 0) {
            fprintf(stderr, "cannot mount a /proc of its own: %s", strerror(errno));
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    return StatusOf(status);
}

static void WriteReady(int status)
{
    if (ready == NULL) {
        return;
    }
    char part[4096];
    snprintf(part, sizeof part, "%s.part", ready);
    FILE* out = fopen(part, "w");
    if (out == NULL) {
        return;
    }
    fprintf(out, "%d\n", StatusOf(status));
    if (fclose(out) == 0) {
        rename(part, ready);
    }
}

/* Sends `signal` to every process of the job: the namespace's, or the main
 * process's group without one. */
static void SignalAll(int signal, pid_t group)
{
    if (namespaced) {
        kill(-1, signal);
    } else {
        kill(-group, signal);
    }
}

/* The namespace's first process: starts the main process and reaps every
 * process of the namespace; acts on what the runner writes to `control`:
 * T (end), S (pause), C (continue). Never returns. */
static void Init(int control, char** command)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    /* Out of the script's group: the terminal's signals are the script's. */
    setpgid(0, 0);
    if (namespaced && OwnProc() != 0) {
        fprintf(stderr, "runner: cannot mount a /proc of its own: %s\n", strerror(errno));
        _exit(125);
    }
    if (!namespaced) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    /* A message that cannot be written must not end the init before the job. */
    signal(SIGPIPE, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_SETMASK, &handled, NULL);
    const int children = signalfd(-1, &handled, SFD_CLOEXEC);

    const pid_t main = fork();
    if (main < 0) {
        fprintf(stderr, "runner: cannot start %s: %s\n", command[0], strerror(errno));
        _exit(125);
    }
    if (main == 0) {
        close(control);
        close(children);
        Defaults();
        setpgid(0, 0);
        execvp(command[0], command);
        const int error = errno;
        fprintf(stderr, "runner: cannot run %s: %s\n", command[0], strerror(error));
        _exit(error == ENOENT ? 127 : 126);
    }
    setpgid(main, main);

    int status = 0, mainEnded = 0, ending = 0;
    long long deadline = 0;
    for (;;) {
        if (mainEnded && !serve && !ending) {
            ending = 1;
        }
        if (ending == 1) {
            ending = 2;
            SignalAll(SIGTERM, main);
            SignalAll(SIGCONT, main);
            deadline = NowMs() + kGraceMs;
        }
        struct pollfd wait[2] = {{children, POLLIN, 0}, {control, POLLIN, 0}};
        int timeout = -1;
        if (ending) {
            const long long left = deadline - NowMs();
            timeout = left > 0 ? (int)left : 0;
        }
        const int woke = poll(wait, 2, timeout);
        if (woke < 0 && errno != EINTR) {
            _exit(125);
        }
        if (woke == 0 && ending) {
            fprintf(stderr, "%s did not end within 10 s of SIGTERM; killing what is left of it\n", name);
            if (!namespaced) {
                SignalAll(SIGKILL, main);
            }
            _exit(mainEnded ? StatusOf(status) : 128 + SIGKILL);
        }
        if (wait[0].revents != 0) {
            struct signalfd_siginfo info;
            while (read(children, &info, sizeof info) < 0 && errno == EINTR) {
            }
            for (;;) {
                int ended = 0;
                const pid_t pid = waitpid(-1, &ended, WNOHANG);
                if (pid == main) {
                    status = ended;
                    mainEnded = 1;
                    if (serve) {
                        WriteReady(status);
                    }
                } else if (pid < 0 && errno == ECHILD) {
                    /* Nothing of the job is left. */
                    _exit(StatusOf(status));
                } else if (pid <= 0) {
                    break;
                }
            }
        }
        if (wait[1].revents != 0) {
            char what = 0;
            const ssize_t got = read(control, &what, 1);
            if (got == 0) {
                /* The runner has gone: so goes the job. */
                if (!namespaced) {
                    SignalAll(SIGKILL, main);
                }
                _exit(128 + SIGKILL);
            }
            if (got == 1 && what == 'T' && !ending) {
                ending = 1;
            } else if (got == 1 && what == 'S') {
                SignalAll(SIGSTOP, main);
            } else if (got == 1 && what == 'C') {
                SignalAll(SIGCONT, main);
            }
        }
    }
}

/* The state letter of `pid` and whether it holds SIGINT, SIGTERM or SIGHUP;
 * 0 when it is gone. */
static char LookAt(pid_t pid, int* stopPending)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* in = fopen(path, "r");
    if (in == NULL) {
        return 0;
    }
    char line[256], state = 0;
    unsigned long long pending = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        if (strncmp(line, "State:", 6) == 0) {
            sscanf(line + 6, " %c", &state);
        } else if (strncmp(line, "SigPnd:", 7) == 0 || strncmp(line, "ShdPnd:", 7) == 0) {
            pending |= strtoull(line + 7, NULL, 16);
        }
    }
    fclose(in);
    const unsigned long long stops = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
    *stopPending = (pending & stops) != 0;
    return state;
}

static void Say(int control, char what)
{
    while (write(control, &what, 1) < 0 && errno == EINTR) {
    }
}

int main(int argc, char** argv)
{
    pid_t parent = 0;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--probe") == 0) {
            return Probe();
        } else if (strcmp(argv[i], "--serve") == 0) {
            serve = 1;
        } else if (strcmp(argv[i], "--no-namespace") == 0) {
            namespaced = 0;
        } else if (strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
            ready = argv[++i];
        } else if (strcmp(argv[i], "--parent") == 0 && i + 1 < argc) {
            parent = (pid_t)atol(argv[++i]);
        } else if (strcmp(argv[i], "--close") == 0 && i + 1 < argc) {
            /* A lock of the script's that marks its folders as a live run's:
             * held by the script alone, so that it goes with the script. */
            close(atoi(argv[++i]));
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) {
        fprintf(stderr, "usage: runner [--serve] [--no-namespace] [--name TEXT] [--ready FILE] [--parent PID] "
                        "[--close FD]... -- COMMAND [WORD...]\n");
        return 2;
    }
    char** command = argv + i;

    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    /* A stop's words can go into a pipe whose reader has gone. */
    signal(SIGPIPE, SIG_IGN);
    sigset_t handled = Handled();
    sigprocmask(SIG_BLOCK, &handled, NULL);
    /* What the runner reads it must not find ignored: a signal ignored when
     * it comes is dropped, blocked or not. A caller may start the script
     * with SIGCHLD ignored, and bash passes that on to what it starts: the
     * runner would never hear its init end, nor the init its job, and each
     * stop would wait out the grace and then kill. Blocked first, so that
     * none meets its default action meanwhile. */
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&handled, signal) == 1) {
            struct sigaction fallback;
            memset(&fallback, 0, sizeof fallback);
            fallback.sa_handler = SIG_DFL;
            sigaction(signal, &fallback, NULL);
        }
    }
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
    /* A script that dies, even by SIGKILL, stops its job as a script's stop
     * does: SIGTERM, the grace, then the kernel; so the job's own clean-up
     * (a browser's folder, a step's) runs. Taken as any SIGTERM is, once
     * it is blocked above, never by its default action. */
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    /* The script may have ended before the line above: nothing is started. */
    if (parent > 0 && getppid() != parent) {
        return 128 + SIGTERM;
    }

    const char* why = NULL;
    if (namespaced && Unshare(&why) != 0) {
        fprintf(stderr, "runner: %s (%s); %s runs in a process group of its own\n", why, strerror(errno), name);
        namespaced = 0;
    }
    int control[2];
    if (pipe2(control, O_CLOEXEC) != 0) {
        return 125;
    }
    const pid_t init = fork();
    if (init < 0) {
        fprintf(stderr, "runner: cannot start %s: %s\n", name, strerror(errno));
        return 125;
    }
    if (init == 0) {
        close(control[1]);
        close(signals);
        Init(control[0], command);
    }
    close(control[0]);

    /* 0: running; 1: a pause asked, the script not yet seen stopped; 2: seen stopped. */
    int paused = 0, ending = 0;
    for (;;) {
        struct pollfd wait = {signals, POLLIN, 0};
        const int woke = poll(&wait, 1, paused && parent > 0 ? kPausedLookMs : -1);
        if (woke < 0 && errno != EINTR) {
            return 125;
        }
        if (woke > 0) {
            struct signalfd_siginfo info;
            if (read(signals, &info, sizeof info) != (ssize_t)sizeof info) {
                continue;
            }
            switch (info.ssi_signo) {
            case SIGCHLD: {
                int status = 0;
                if (waitpid(init, &status, WNOHANG) == init) {
                    EndAs(status);
                }
                break;
            }
            case SIGTERM:
                if (!ending) {
                    ending = 1;
                    Say(control[1], 'T');
                }
                break;
            case SIGTSTP:
                /* A stop, once begun, is not paused: the script ignores a Ctrl-Z then. */
                if (!serve && !ending) {
                    paused = paused ? paused : 1;
                    Say(control[1], 'S');
                }
                break;
            case SIGCONT:
                if (paused) {
                    paused = 0;
                    Say(control[1], 'C');
                }
                break;
            }
        }
        if (paused && parent > 0) {
            int stopPending = 0;
            const char state = LookAt(parent, &stopPending);
            if (state == 'T' && stopPending) {
                kill(parent, SIGCONT);
            } else if (state == 'T') {
                paused = 2;
            } else if (paused == 2 || state == 0) {
                /* Continued alone, or gone. */
                paused = 0;
                Say(control[1], 'C');
            }
        }
    }
}
