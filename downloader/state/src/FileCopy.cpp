#include "FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PagoraUtils/Logger.h"

namespace pncdm {

namespace {

// The copy is part of putting a book's files in place; its lines keep that tag.
const char kTag[] = "ContentReplacer";
constexpr int kErrorLevel = 10;

void LogError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, kErrorLevel);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool CopyIntoPlace(const std::string& source, const std::string& destination) {
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = in < 0 ? errno : EINVAL;
        LogError("cannot read " + source + ": " + (in < 0 ? std::strerror(error) : "not a file"), __LINE__);
        if (in >= 0) {
            close(in);
        }
        errno = error;
        return false;
    }
    const std::size_t slash = destination.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)) + "." +
                       destination.substr(slash == std::string::npos ? 0 : slash + 1) + ".moving-XXXXXX";
    const int out = mkostemp(&temp[0], O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        LogError("cannot make a file beside " + destination + ": " + std::strerror(error), __LINE__);
        close(in);
        errno = error;
        return false;
    }
    bool copied = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (n > 0 && !WriteAll(out, buffer, static_cast<std::size_t>(n)))) {
            copied = false;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    const int error = errno;
    copied = copied && fchmod(out, info.st_mode & 07777) == 0 && fsync(out) == 0;
    copied = close(out) == 0 && copied;
    close(in);
    if (!copied || rename(temp.c_str(), destination.c_str()) != 0) {
        const int failure = copied ? errno : error;
        LogError("cannot copy " + source + " to " + destination + ": " + std::strerror(failure), __LINE__);
        unlink(temp.c_str());
        errno = failure;
        return false;
    }
    return true;
}

}  // namespace pncdm
