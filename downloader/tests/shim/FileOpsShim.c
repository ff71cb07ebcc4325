/* Preloaded into fetchwell by the tests that kill it in the middle of its
 * file work: counts every rename, link and unlink of a path below one
 * folder, every file made there (an open with O_CREAT, mkstemp and its
 * kin), every write to a file there and every fsync of one (or of the
 * folder itself), and can end the process with SIGKILL just before the Nth,
 * or make every hard link there fail as on a file system without them (a
 * FAT card).
 * Set through the environment:
 *   FILEOPS_UNDER=FOLDER      only paths below FOLDER count (nothing without)
 *   FILEOPS_ALSO_UNDER=FOLDER paths below this second folder count too, as
 *                             those below FOLDER do
 *   FILEOPS_KILL_AT=N         SIGKILL before the Nth counted call
 *   FILEOPS_LOG=FILE          one line per counted call: "N call path [path]"
 *   FILEOPS_KILL_ON=CALL:TEXT SIGKILL before the first counted CALL
 *                             ("rename", "link", "unlink", "create",
 *                             "write", "fsync") whose first path
 *                             holds TEXT
 *   FILEOPS_KILL_ON_AFTER=CALL:TEXT  with FILEOPS_KILL_ON: only a call that
 *                             comes after the first counted CALL holding
 *                             TEXT counts for it (a step known by what
 *                             precedes it rather than by its number, which
 *                             the transfers running beside it shift)
 *   FILEOPS_KILL_FILE=FILE    SIGKILL before the Nth counted call, N read
 *                             from FILE at each call (none while FILE holds
 *                             no number): set while the program runs
 *   FILEOPS_REFUSE_LINKS=1    link() and linkat() below FOLDER fail with
 *                             EPERM (not counted: they change nothing)
 *   FILEOPS_REFUSE_PLACING=S  a rename below FOLDER onto a name ending in S
 *                             fails with ENOSPC, unless it puts a kept file
 *                             (".kept-") back (not counted)
 *   FILEOPS_REFUSE_UNLINK_ONCE=TEXT  the first unlink below FOLDER of a
 *                             path holding TEXT fails with EBUSY, as a
 *                             passing fault would; the next one goes
 *                             through (not counted: it changes nothing)
 *   FILEOPS_REVERSE_READDIR=1 readdir hands the names of FOLDER and of the
 *                             folders below it back in the reverse of the
 *                             file system's order: run both ways, a test
 *                             sees each two names in either order,
 *                             whichever the file system gives (not counted)
 * Built without the sanitizers, so that it can be preloaded into any
 * program. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long counted;

/* The absolute form of `path` as seen from `dirfd`, in `out`. */
static void Resolve(int dirfd, const char* path, char* out, size_t size) {
    char folder[PATH_MAX] = "";
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    if (dirfd == AT_FDCWD) {
        if (getcwd(folder, sizeof folder) == NULL) {
            folder[0] = '\0';
        }
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, folder, sizeof folder - 1);
        folder[n > 0 ? n : 0] = '\0';
    }
    snprintf(out, size, "%s/%s", folder, path);
}

static int BelowFolder(const char* path, const char* under) {
    const size_t length = under == NULL ? 0 : strlen(under);
    return length > 0 && strncmp(path, under, length) == 0 && path[length] == '/';
}

static int Below(const char* path) {
    return BelowFolder(path, getenv("FILEOPS_UNDER")) || BelowFolder(path, getenv("FILEOPS_ALSO_UNDER"));
}

/* Below a folder, or a folder itself. */
static int AtOrBelow(const char* path) {
    const char* under = getenv("FILEOPS_UNDER");
    const char* also = getenv("FILEOPS_ALSO_UNDER");
    return Below(path) || (under != NULL && *under != '\0' && strcmp(path, under) == 0) ||
           (also != NULL && *also != '\0' && strcmp(path, also) == 0);
}

/* The path `fd` was opened as, in `out` (empty when it has none). */
static void PathOf(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

/* Whether the call on `from` (and `to`, when not NULL) is one to count. */
static int Concerns(int fromFd, const char* from, int toFd, const char* to, char* fromPath, char* toPath) {
    Resolve(fromFd, from, fromPath, PATH_MAX);
    toPath[0] = '\0';
    if (to != NULL) {
        Resolve(toFd, to, toPath, PATH_MAX);
    }
    return Below(fromPath) || (to != NULL && Below(toPath));
}

static int afterSeen;

/* Whether `spec` ("CALL:TEXT") names the call `call` on a path holding TEXT. */
static int Matches(const char* spec, const char* call, const char* fromPath) {
    const char* colon = spec == NULL ? NULL : strchr(spec, ':');
    return colon != NULL && strlen(call) == (size_t)(colon - spec) && strncmp(call, spec, (size_t)(colon - spec)) == 0 &&
           strstr(fromPath, colon + 1) != NULL;
}

/* Counts the call; logs it; dies before it when it is the chosen one. */
static void Step(const char* call, const char* fromPath, const char* toPath) {
    const long n = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    const char* log = getenv("FILEOPS_LOG");
    if (log != NULL && *log != '\0') {
        char line[2 * PATH_MAX + 64];
        const int length = snprintf(line, sizeof line, "%ld %s %s%s%s\n", n, call, fromPath, *toPath ? " " : "",
                                    toPath);
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (write(fd, line, length > 0 && (size_t)length < sizeof line ? (size_t)length : 0) < 0) {
                /* the log is for the test's messages only */
            }
            close(fd);
        }
    }
    const char* at = getenv("FILEOPS_KILL_AT");
    if (at != NULL && atol(at) == n) {
        kill(getpid(), SIGKILL);
    }
    const char* after = getenv("FILEOPS_KILL_ON_AFTER");
    const int armed = after == NULL || *after == '\0' || __atomic_load_n(&afterSeen, __ATOMIC_SEQ_CST);
    if (armed && Matches(getenv("FILEOPS_KILL_ON"), call, fromPath)) {
        kill(getpid(), SIGKILL);
    }
    if (!armed && Matches(after, call, fromPath)) {
        __atomic_store_n(&afterSeen, 1, __ATOMIC_SEQ_CST);
    }
    const char* file = getenv("FILEOPS_KILL_FILE");
    if (file != NULL && *file != '\0') {
        char number[32] = "";
        const int fd = open(file, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t length = read(fd, number, sizeof number - 1);
            number[length > 0 ? length : 0] = '\0';
            close(fd);
        }
        if (atol(number) == n) {
            kill(getpid(), SIGKILL);
        }
    }
}

/* Whether a rename onto `toPath` is one to refuse as if the storage were
 * full. */
static int PlacingRefused(const char* fromPath, const char* toPath) {
    const char* suffix = getenv("FILEOPS_REFUSE_PLACING");
    if (suffix == NULL || *suffix == '\0' || !Below(toPath) || strstr(fromPath, ".kept-") != NULL) {
        return 0;
    }
    const size_t length = strlen(toPath);
    const size_t suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(toPath + length - suffixLength, suffix) == 0;
}

static int LinksRefused(void) {
    const char* refuse = getenv("FILEOPS_REFUSE_LINKS");
    return refuse != NULL && strcmp(refuse, "1") == 0;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) {
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    if (Concerns(fromFd, from, toFd, to, fromPath, toPath)) {
        if (PlacingRefused(fromPath, toPath)) {
            errno = ENOSPC;
            return -1;
        }
        Step("rename", fromPath, toPath);
    }
    return NEXT("renameat2", int (*)(int, const char*, int, const char*, unsigned int))(fromFd, from, toFd, to,
                                                                                         flags);
}

/* The plainer calls are the same with no flags, on the working folder. */
int renameat(int fromFd, const char* from, int toFd, const char* to) { return renameat2(fromFd, from, toFd, to, 0); }

int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) {
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    if (Concerns(fromFd, from, toFd, to, fromPath, toPath)) {
        if (LinksRefused()) {
            errno = EPERM;
            return -1;
        }
        Step("link", fromPath, toPath);
    }
    return NEXT("linkat", int (*)(int, const char*, int, const char*, int))(fromFd, from, toFd, to, flags);
}

int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

static int unlinkRefused;

/* Whether this unlink of `path` is the one to refuse. */
static int UnlinkRefused(const char* path) {
    const char* text = getenv("FILEOPS_REFUSE_UNLINK_ONCE");
    return text != NULL && *text != '\0' && strstr(path, text) != NULL &&
           !__atomic_exchange_n(&unlinkRefused, 1, __ATOMIC_SEQ_CST);
}

int unlinkat(int fd, const char* path, int flags) {
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    if (Concerns(fd, path, AT_FDCWD, NULL, fromPath, toPath)) {
        if (UnlinkRefused(fromPath)) {
            errno = EBUSY;
            return -1;
        }
        Step("unlink", fromPath, toPath);
    }
    return NEXT("unlinkat", int (*)(int, const char*, int))(fd, path, flags);
}

int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

/* A file made below the folder: counted before it is made. */
static void Create(int dirfd, const char* path) {
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    if (Concerns(dirfd, path, AT_FDCWD, NULL, fromPath, toPath)) {
        Step("create", fromPath, toPath);
    }
}

static int Creates(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

/* The mode that an open which makes a file passes after its flags. */
#define MODE_AFTER(flags, mode)                    \
    do {                                           \
        if (Creates(flags)) {                      \
            va_list arguments;                     \
            va_start(arguments, flags);            \
            mode = (mode_t)va_arg(arguments, int); \
            va_end(arguments);                     \
        }                                          \
    } while (0)

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_AFTER(flags, mode);
    if (Creates(flags)) {
        Create(dirfd, path);
    }
    return NEXT("openat", int (*)(int, const char*, int, ...))(dirfd, path, flags, mode);
}

/* The other opens are that one, from the working folder or with large
 * files, which are the same here. */
int openat64(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_AFTER(flags, mode);
    return openat(dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_AFTER(flags, mode);
    return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_AFTER(flags, mode);
    return openat(AT_FDCWD, path, flags, mode);
}

/* The C library opens the files of mkstemp and its kin without the calls
 * above: the template, before its six characters are drawn. */
int mkostemp(char* pattern, int flags) {
    Create(AT_FDCWD, pattern);
    return NEXT("mkostemp", int (*)(char*, int))(pattern, flags);
}

int mkstemp(char* pattern) {
    Create(AT_FDCWD, pattern);
    return NEXT("mkstemp", int (*)(char*))(pattern);
}

int mkstemps(char* pattern, int suffixLength) {
    Create(AT_FDCWD, pattern);
    return NEXT("mkstemps", int (*)(char*, int))(pattern, suffixLength);
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) {
        next = NEXT("write", ssize_t (*)(int, const void*, size_t));
    }
    /* Only files: a pipe's or a socket's link names no path. */
    if (fd > 2 && getenv("FILEOPS_UNDER") != NULL) {
        char path[PATH_MAX];
        PathOf(fd, path, sizeof path);
        if (Below(path)) {
            Step("write", path, "");
        }
    }
    return next(fd, data, size);
}

int fsync(int fd) {
    char path[PATH_MAX];
    PathOf(fd, path, sizeof path);
    if (AtOrBelow(path)) {
        Step("fsync", path, "");
    }
    return NEXT("fsync", int (*)(int))(fd);
}

/* Reversed listings. A folder's names are all read at the stream's first
 * readdir and handed back from the last; each open stream has its own, so
 * folders walked inside one another (or on other threads) keep theirs. A
 * stream's listing goes with closedir, and with rewinddir or seekdir, after
 * which it is read anew. */

/* One struct serves both calls: on the platforms built for, they are the
 * same record. */
_Static_assert(sizeof(struct dirent) == sizeof(struct dirent64) &&
                   offsetof(struct dirent, d_name) == offsetof(struct dirent64, d_name),
               "readdir and readdir64 return different records");

struct Listing {
    DIR* stream;
    struct dirent64* entries;
    size_t count;
    size_t next;
    int error; /* errno of the read that ended the listing early, or 0 */
    struct Listing* later;
};

static struct Listing* listings;
static pthread_mutex_t listingsLock = PTHREAD_MUTEX_INITIALIZER;

static int Reversing(DIR* stream) {
    const char* reverse = getenv("FILEOPS_REVERSE_READDIR");
    if (reverse == NULL || strcmp(reverse, "1") != 0) {
        return 0;
    }
    char path[PATH_MAX];
    PathOf(dirfd(stream), path, sizeof path);
    return AtOrBelow(path);
}

/* Unlinked from the list under the lock; freed by the caller. */
static struct Listing* Detach(DIR* stream) {
    for (struct Listing** at = &listings; *at != NULL; at = &(*at)->later) {
        if ((*at)->stream == stream) {
            struct Listing* found = *at;
            *at = found->later;
            return found;
        }
    }
    return NULL;
}

static void Forget(DIR* stream) {
    pthread_mutex_lock(&listingsLock);
    struct Listing* listing = Detach(stream);
    pthread_mutex_unlock(&listingsLock);
    if (listing != NULL) {
        free(listing->entries);
        free(listing);
    }
}

/* The whole folder through the next readdir64, copied: the stream's own
 * buffer is reused by each read. NULL when it cannot be held, and the
 * stream is then read in its own order. */
static struct Listing* ReadAll(DIR* stream) {
    struct dirent64* (*next)(DIR*) = NEXT("readdir64", struct dirent64* (*)(DIR*));
    struct Listing* listing = calloc(1, sizeof *listing);
    if (listing == NULL) {
        return NULL;
    }
    listing->stream = stream;
    size_t room = 0;
    for (;;) {
        errno = 0;
        const struct dirent64* entry = next(stream);
        if (entry == NULL) {
            listing->error = errno;
            break;
        }
        if (listing->count == room) {
            room = room == 0 ? 16 : room * 2;
            struct dirent64* grown = realloc(listing->entries, room * sizeof *grown);
            if (grown == NULL) {
                free(listing->entries);
                free(listing);
                return NULL;
            }
            listing->entries = grown;
        }
        /* The record as far as its name's end: the kernel's may be shorter
         * than the struct. */
        struct dirent64* copy = &listing->entries[listing->count++];
        memcpy(copy, entry, offsetof(struct dirent64, d_name));
        snprintf(copy->d_name, sizeof copy->d_name, "%s", entry->d_name);
        copy->d_reclen = sizeof *copy;
    }
    return listing;
}

/* The next entry of `stream`: from its listing, made at its first read when
 * its folder is one to reverse; else through the C library. */
static struct dirent64* Next(DIR* stream) {
    pthread_mutex_lock(&listingsLock);
    struct Listing* listing = listings;
    while (listing != NULL && listing->stream != stream) {
        listing = listing->later;
    }
    pthread_mutex_unlock(&listingsLock);
    if (listing == NULL) {
        /* Read outside the lock: a stream is read by one thread at a time,
         * as readdir asks of its callers. */
        listing = Reversing(stream) ? ReadAll(stream) : NULL;
        if (listing == NULL) {
            return NEXT("readdir64", struct dirent64* (*)(DIR*))(stream);
        }
        pthread_mutex_lock(&listingsLock);
        listing->later = listings;
        listings = listing;
        pthread_mutex_unlock(&listingsLock);
    }
    if (listing->next == listing->count) {
        if (listing->error != 0) {
            errno = listing->error;
        }
        return NULL;
    }
    return &listing->entries[listing->count - 1 - listing->next++];
}

struct dirent64* readdir64(DIR* stream) { return Next(stream); }

struct dirent* readdir(DIR* stream) { return (struct dirent*)Next(stream); }

/* Whatever was held for an earlier stream at the same address goes. */
DIR* opendir(const char* path) {
    DIR* stream = NEXT("opendir", DIR* (*)(const char*))(path);
    if (stream != NULL) {
        Forget(stream);
    }
    return stream;
}

DIR* fdopendir(int fd) {
    DIR* stream = NEXT("fdopendir", DIR* (*)(int))(fd);
    if (stream != NULL) {
        Forget(stream);
    }
    return stream;
}

/* A stream's address may come back for the next one opened. */
int closedir(DIR* stream) {
    Forget(stream);
    return NEXT("closedir", int (*)(DIR*))(stream);
}

void rewinddir(DIR* stream) {
    Forget(stream);
    NEXT("rewinddir", void (*)(DIR*))(stream);
}

void seekdir(DIR* stream, long position) {
    Forget(stream);
    NEXT("seekdir", void (*)(DIR*, long))(stream, position);
}
