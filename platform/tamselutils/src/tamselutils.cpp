#include "tamselutils/tamselutils.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define TAMSEL_EXPORT __attribute__((visibility("default")))

namespace {

bool sameFile(int fd, const char* path) {
    struct stat byFd;
    struct stat byPath;
    if (fstat(fd, &byFd) != 0 || lstat(path, &byPath) != 0) {
        return false;
    }
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

bool writePid(int fd) {
    char text[32];
    const int len = snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0) {
        return false;
    }
    return pwrite(fd, text, static_cast<size_t>(len), 0) == len;
}

}  // namespace

extern "C" TAMSEL_EXPORT int tamsel_daemon_checksingleton(const char* pidfile) {
    if (pidfile == nullptr || *pidfile == '\0') {
        return -1;
    }
    // A holder that is cleaning up unlinks the file while we may already
    // have it open; locking that orphaned file would let two instances run.
    // So after locking, make sure the path still names what we locked.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Close-on-exec: a child the daemon spawns must not keep the lock
        // alive after the daemon itself has gone.
        const int fd = open(pidfile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            return -1;
        }
        int rc;
        do {
            rc = flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(fd);
            return -1;  // held by a live process
        }
        if (!sameFile(fd, pidfile)) {
            close(fd);
            continue;
        }
        if (!writePid(fd)) {
            // Still a valid guard; only the pid text is missing.
            fprintf(stderr, "tamsel_daemon_checksingleton: cannot write pid to %s: %s\n", pidfile, strerror(errno));
        }
        return fd;
    }
    return -1;
}

extern "C" TAMSEL_EXPORT void tamsel_daemon_cleansingleton(const char* pidfile, int checkResult) {
    if (pidfile == nullptr || checkResult < 0) {
        return;
    }
    if (!sameFile(checkResult, pidfile)) {
        return;
    }
    // Unlink while still holding the lock, so nobody can lock the old file
    // and then see it vanish.
    unlink(pidfile);
    close(checkResult);
}
