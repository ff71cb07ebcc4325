#include "pncdm/KeptCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "DurableSteps.h"
#include "PagoraUtils/Logger.h"
#include "ReplacerLog.h"
#include "fetchwell/NameRule.h"

namespace pncdm {

namespace {

bool LinksRefused(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK; }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

const char KeptCopy::kMarker[] = ".kept-";

std::string KeptCopy::NewTail() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string tail(kTailLength, ' ');
    for (char& c : tail) {
        c = kLetters[pick(engine)];
    }
    return tail;
}

KeptCopy::Outcome KeptCopy::Make(const std::string& path, const std::string& tail, KeptCopy& copy) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string kept = folder + "." + name + kMarker + tail;
    bool moved = false;
    // linkat without AT_SYMLINK_FOLLOW: a link in place is kept as the link
    // it is.
    int result = linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0);
    if (result != 0 && LinksRefused(errno)) {
        // No hard links on this file system (a FAT card), or no more for
        // this file: the earlier file itself takes the kept name, which
        // needs no room; the path names nothing until the new file comes.
        result = RenameNoReplace(path, kept);
        moved = true;
    }
    if (result == 0) {
        copy.path = path;
        copy.kept = kept;
        copy.moved = moved;
        return Outcome::Kept;
    }
    if (errno == EEXIST) {
        // Only this download's kept names end in its tail: it kept this
        // path's earlier file before, and what is there now is its own.
        return Outcome::Already;
    }
    const int error = errno;
    LogError("cannot keep " + path + " while it is replaced: " + std::strerror(error), __LINE__);
    errno = error;
    return Outcome::Failed;
}

bool KeptCopy::PutBack() const {
    // The book's new name goes first: a kill after it leaves the mark and
    // the kept file, which a start puts back.
    if (!replacedBy.empty() && unlink(replacedBy.c_str()) != 0 && errno != ENOENT) {
        LogError("cannot remove " + replacedBy + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    struct stat keptInfo;
    struct stat inPlace;
    if (lstat(kept.c_str(), &keptInfo) == 0 && lstat(path.c_str(), &inPlace) == 0 &&
        keptInfo.st_dev == inPlace.st_dev && keptInfo.st_ino == inPlace.st_ino) {
        // The earlier file is still in place (a rename between two links of
        // one file would leave both).
        return Discard();
    }
    if (rename(kept.c_str(), path.c_str()) != 0) {
        LogError("cannot put " + kept + " back at " + path + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    return true;
}

bool KeptCopy::Discard() const {
    if (unlink(kept.c_str()) != 0 && errno != ENOENT) {
        LogError("cannot remove " + kept + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    return true;
}

bool KeptCopy::Undo() const {
    // A second link of the file still in place goes; a renamed file comes
    // back to its name.
    return moved ? PutBack() : Discard();
}

const char KeptCopy::kNewNameMarker[] = ".new-";

std::string KeptCopy::NewNameRecord(const std::string& path, const std::string& tail) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + kNewNameMarker + tail;
}

bool KeptCopy::RecordNewName(const std::string& path, const std::string& tail) {
    const std::string record = NewNameRecord(path, tail);
    const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || fsync(fd) != 0 || !SyncFolder(FolderOf(record))) {
        const int error = errno;
        LogError("cannot record the new name " + path + ": " + std::strerror(error), __LINE__);
        if (fd >= 0) {
            close(fd);
            unlink(record.c_str());
        }
        errno = error;
        return false;
    }
    close(fd);
    return true;
}

const char PlacementMark::kMarker[] = ".placing-";

namespace {
// The mark's name for a book whose key is no safe file name.
const char kSharedKey[] = "book";
}  // namespace

PlacementMark::PlacementMark(std::string bookKey)
    : bookKey_(!bookKey.empty() && fetchwell::IsSafeName(bookKey) ? std::move(bookKey) : std::string(kSharedKey)),
      tail_(KeptCopy::NewTail()) {}

std::string PlacementMark::NamePrefix(const std::string& bookKey) {
    if (bookKey.empty() || !fetchwell::IsSafeName(bookKey) || bookKey == kSharedKey) {
        return std::string();
    }
    return "." + bookKey + kMarker;
}

bool PlacementMark::Set(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty()) {
        return true;
    }
    const std::string path = folder + "/." + bookKey_ + kMarker + tail_;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Empty: the name says all a start needs. Flushed with its folder before
    // any file is kept, so that no kept file outlives a power cut without it.
    if (fd < 0 || fsync(fd) != 0 || !SyncFolder(folder)) {
        const int error = errno;
        LogError("cannot mark the placement under way at " + path + ": " + std::strerror(error), __LINE__);
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        errno = error;
        return false;
    }
    close(fd);
    path_ = path;
    return true;
}

bool PlacementMark::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        return true;
    }
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
        LogError("cannot remove " + path_ + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    const std::string folder = FolderOf(path_);
    path_.clear();
    if (!SyncFolder(folder)) {
        LogError("Cannot flush folder " + folder + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    return true;
}

bool PlacementMark::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !path_.empty();
}

}  // namespace pncdm
