#include "wppLauncherUtils/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wppLauncherUtils {
namespace {

// Opens without waiting for a FIFO's writer; the descriptor, or -1 with *why.
int openChecked(const std::string& path, std::size_t maxBytes, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *why = "not a regular file";
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        *why = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace

bool checkRegularFile(const std::string& path, std::size_t maxBytes, std::string* why) {
    const int fd = openChecked(path, maxBytes, why);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why) {
    const int fd = openChecked(path, maxBytes, why);
    if (fd < 0) {
        return false;
    }
    std::string content;
    char buffer[16 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            *why = "larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (ok) {
        *text = std::move(content);
    }
    return ok;
}

}  // namespace wppLauncherUtils
