#include "pncdm/KeptCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "FileCopy.h"
#include "PagoraUtils/Logger.h"

namespace pncdm {

namespace {

const char kTag[] = "ContentReplacer";
constexpr int kErrorLevel = 10;
// Tries before giving up on a free name; only another kept copy of the same
// file could hold one.
constexpr int kTries = 16;

std::string UniqueTail() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string tail(6, ' ');
    for (char& c : tail) {
        c = kLetters[pick(engine)];
    }
    return tail;
}

}  // namespace

const char KeptCopy::kMarker[] = ".kept-";

bool KeptCopy::Make(const std::string& path, KeptCopy& copy) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    bool linksRefused = false;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string kept = folder + "." + name + kMarker + UniqueTail();
        if (linksRefused) {
            struct stat taken;
            if (lstat(kept.c_str(), &taken) == 0) {
                continue;
            }
            // A copy of its own, flushed before it takes the kept name:
            // slower and it needs the room, but the earlier file is still
            // whole to put back.
            if (CopyIntoPlace(path, kept)) {
                copy.path = path;
                copy.kept = kept;
                return true;
            }
            break;
        }
        // linkat without AT_SYMLINK_FOLLOW: a link in place is kept as the
        // link it is.
        if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) {
            copy.path = path;
            copy.kept = kept;
            return true;
        }
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EMLINK) {
            // The documents may live on a file system that has no hard
            // links (a FAT card) or no more of them for this file.
            linksRefused = true;
            --attempt;
            continue;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    PagoraUtils::Logger::logError("cannot keep " + path + " while it is replaced: " + std::strerror(error), kTag,
                                  __LINE__, kErrorLevel);
    errno = error;
    return false;
}

bool KeptCopy::PutBack() const {
    if (rename(kept.c_str(), path.c_str()) != 0) {
        PagoraUtils::Logger::logError("cannot put " + kept + " back at " + path + ": " + std::strerror(errno), kTag,
                                      __LINE__, kErrorLevel);
        return false;
    }
    return true;
}

bool KeptCopy::Discard() const {
    if (unlink(kept.c_str()) != 0 && errno != ENOENT) {
        PagoraUtils::Logger::logError("cannot remove " + kept + ": " + std::strerror(errno), kTag, __LINE__,
                                      kErrorLevel);
        return false;
    }
    return true;
}

}  // namespace pncdm
