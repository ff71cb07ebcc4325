/* Preloaded into a script's shell to play a busy machine: a forked child
 * of the shell (a subshell, or a command before its exec) that opens a file
 * to write whose path ends in LATE_OPEN_SUFFIX waits LATE_OPEN_MS
 * milliseconds first (1000 unless set). That is the redirection of a
 * command started in the background, which a loaded machine may run after
 * the shell has gone on. The shell itself, and every program it runs (a
 * new image loads the shim anew), open at once.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static pid_t loaded_in;

__attribute__((constructor)) static void Loaded(void)
{
    loaded_in = getpid();
}

static void MaybeLate(const char* path, int flags)
{
    const char* suffix = getenv("LATE_OPEN_SUFFIX");
    if (suffix == NULL || path == NULL || (flags & (O_WRONLY | O_RDWR)) == 0 || getpid() == loaded_in) {
        return;
    }
    const size_t length = strlen(path);
    const size_t suffixLength = strlen(suffix);
    if (length < suffixLength || strcmp(path + length - suffixLength, suffix) != 0) {
        return;
    }
    const char* ms = getenv("LATE_OPEN_MS");
    const long wait = ms != NULL ? atol(ms) : 1000;
    struct timespec left = {wait / 1000, (wait % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

static mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

typedef int (*OpenAtCall)(int, const char*, int, ...);

/* Every open goes on as the C library's openat, which its open is too. */
static int OpenLate(int dir, const char* path, int flags, mode_t mode)
{
    static OpenAtCall real;
    MaybeLate(path, flags);
    if (real == NULL) {
        real = (OpenAtCall)dlsym(RTLD_NEXT, "openat");
    }
    return real(dir, path, flags, mode);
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
