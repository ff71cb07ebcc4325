#include "FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "OwnFileNames.h"
#include "PagoraUtils/Logger.h"
#include "ReplacerLog.h"

namespace pncdm {

namespace {

// A file system that keeps no modes (FUSE mounts, some cards) refuses chmod
// in one of these ways. The bytes are what a book needs; the mode of the
// new file is then whatever that file system shows for every file.
bool ModesNotKept(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP; }

// Each step's errno is taken at the call that failed: whatever errno held
// before (a refused link, an earlier rename) is not the cause.
struct Failure {
    int error = 0;
    const char* step = nullptr;

    bool Note(const char* failedStep, int failedError) {
        error = failedError;
        step = failedStep;
        return false;
    }
};

bool WriteAll(int fd, const char* data, std::size_t size, Failure& failure) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure.Note("write", errno);
        }
        // A write that takes nothing and names no error: the file system
        // has no room for another byte.
        if (n == 0) {
            return failure.Note("write", ENOSPC);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyBytes(int in, int out, Failure& failure) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure.Note("read", errno);
        }
        if (n == 0) {
            return true;
        }
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n), failure)) {
            return false;
        }
    }
}

}  // namespace

bool CopyIntoPlace(const std::string& source, const std::string& destination) {
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    int error = 0;
    const char* reason = nullptr;
    if (in < 0 || fstat(in, &info) != 0) {
        error = errno;
        reason = std::strerror(error);
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
        reason = "not a file";
    }
    if (error != 0) {
        LogError("cannot read " + source + ": " + reason, __LINE__);
        if (in >= 0) {
            close(in);
        }
        errno = error;
        return false;
    }
    const std::size_t slash = destination.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)) + "." +
                       destination.substr(slash == std::string::npos ? 0 : slash + 1) + kMovingMarker + "XXXXXX";
    const int out = mkostemp(&temp[0], O_CLOEXEC);
    if (out < 0) {
        error = errno;
        LogError("cannot make a file beside " + destination + ": " + std::strerror(error), __LINE__);
        close(in);
        errno = error;
        return false;
    }
    Failure failure;
    bool copied = CopyBytes(in, out, failure);
    if (copied && fchmod(out, info.st_mode & 07777) != 0 && !ModesNotKept(errno)) {
        copied = failure.Note("fchmod", errno);
    }
    if (copied && fsync(out) != 0) {
        copied = failure.Note("fsync", errno);
    }
    // Closed whatever happened before; its failure counts only when it is
    // the first.
    if (close(out) != 0 && copied) {
        copied = failure.Note("close", errno);
    }
    close(in);
    if (copied && rename(temp.c_str(), destination.c_str()) != 0) {
        copied = failure.Note("rename", errno);
    }
    if (!copied) {
        LogError("cannot copy " + source + " to " + destination + ": " + failure.step + ": " +
                     std::strerror(failure.error),
                 __LINE__);
        unlink(temp.c_str());
        errno = failure.error;
        return false;
    }
    return true;
}

}  // namespace pncdm
