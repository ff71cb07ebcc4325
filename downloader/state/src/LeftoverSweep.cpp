#include "fetchwell/LeftoverSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "cdm/MetadataHandler.h"
#include "devicepath/DevicePath.h"
#include "pncdm/FilePathGenerator.h"
#include "pncdm/KeptCopy.h"

namespace fetchwell {

namespace {

const char* const kTag = "LeftoverSweep";
constexpr int kDetail = 4;
constexpr int kError = 10;

// The folders the service writes in, from a book's base path down.
enum class Place { Base, Book, Assets, Attachables };

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the transfer engine writes its body to until the transfer completes.
const char kPartial[] = ".partial";
// mkstemp's six characters, drawn from letters and digits.
constexpr std::size_t kUniqueLength = 6;

bool EndsWithUnique(const std::string& name, std::size_t prefixLength) {
    if (name.size() != prefixLength + kUniqueLength) {
        return false;
    }
    for (std::size_t i = prefixLength; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// "<id>.temp_content" and "<id>.temp_content.partial".
bool IsTransferFile(const std::string& name) {
    const std::string temp = "." + pncdm::FilePathGenerator::TEMP_FILE_EXT;
    std::string stem = name;
    if (EndsWith(stem, kPartial)) {
        stem.resize(stem.size() - std::strlen(kPartial));
    }
    return EndsWith(stem, temp) && stem.size() > temp.size();
}

// "." + a file's name + `marker` + six letters or digits: the copy a move
// across file systems was writing beside its destination (".moving-"), or
// the earlier file a placement kept until its download ended (".kept-").
bool IsCopyBeside(const std::string& name, const char* marker) {
    const std::size_t tail = std::strlen(marker) + kUniqueLength;
    return name.size() >= 1 + 1 + tail && name[0] == '.' &&
           name.compare(name.size() - tail, std::strlen(marker), marker) == 0 &&
           EndsWithUnique(name, name.size() - kUniqueLength);
}

// Either copy beside a file. A kept earlier file goes too: the download
// that replaced it never ended, so the file in place is the one it placed,
// as a kill leaves any placement.
bool IsCopyOfAFile(const std::string& name) {
    return IsCopyBeside(name, ".moving-") || IsCopyBeside(name, pncdm::KeptCopy::kMarker);
}

// The metadata file's name + "." + six letters or digits.
bool IsMetadataCopy(const std::string& name) {
    const std::string prefix = std::string(cdm::MetadataHandler::kFileName) + ".";
    return name.compare(0, prefix.size(), prefix) == 0 && EndsWithUnique(name, prefix.size());
}

bool IsLeftover(Place place, const std::string& name) {
    switch (place) {
        case Place::Base:
            return IsTransferFile(name) || IsCopyOfAFile(name);
        case Place::Book:
            return IsCopyOfAFile(name) || IsMetadataCopy(name);
        case Place::Assets:
        case Place::Attachables:
            return IsCopyOfAFile(name);
    }
    return false;
}

// The place a folder named `name` in `place` is, when the service writes
// there.
bool Below(Place place, const std::string& name, Place& below) {
    switch (place) {
        case Place::Base:
            below = Place::Book;
            return EndsWith(name, ".sdr") && name.size() > std::strlen(".sdr");
        case Place::Book:
            below = Place::Assets;
            return name == "assets";
        case Place::Assets:
            below = Place::Attachables;
            return name == "attachables" || name == "opt_attachables";
        case Place::Attachables:
            return false;
    }
    return false;
}

std::size_t RemoveIn(int dirFd, const std::string& dirPath, Place place, dev_t device) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        PagoraUtils::Logger::logError("cannot read " + dirPath + ": " + std::strerror(errno), kTag, __LINE__, kError);
        close(dirFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    std::size_t removed = 0;
    const int fd = dirfd(dir);
    for (const std::string& name : names) {
        Place below = place;
        const bool folder = Below(place, name, below);
        if (!folder && !IsLeftover(place, name)) {
            continue;
        }
        struct stat info;
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const std::string path = dirPath + "/" + name;
        if (info.st_dev != device) {
            // A mount point (or a file bound over one of ours): whatever is
            // there belongs to that other store.
            PagoraUtils::Logger::logInfo("left alone, on another file system: " + path, kTag, __LINE__, kDetail);
            continue;
        }
        if (folder && S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW: a folder swapped for a link meanwhile is not
            // entered; the device is checked again on what was opened.
            const int childFd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            if (childFd >= 0 && fstat(childFd, &opened) == 0 && opened.st_dev == device) {
                removed += RemoveIn(childFd, path, below, device);
            } else if (childFd >= 0) {
                close(childFd);
            }
        } else if (S_ISREG(info.st_mode) && IsLeftover(place, name)) {
            if (unlinkat(fd, name.c_str(), 0) == 0) {
                PagoraUtils::Logger::logInfo("removed what an earlier run left: " + path, kTag, __LINE__, kDetail);
                ++removed;
            } else if (errno != ENOENT) {
                PagoraUtils::Logger::logError("cannot remove " + path + ": " + std::strerror(errno), kTag, __LINE__,
                                              kError);
            }
        }
    }
    closedir(dir);
    return removed;
}

}  // namespace

std::string LeftoverSweep::DocumentsFolder() { return devicepath::path("/mnt/us/documents"); }

std::size_t LeftoverSweep::RemoveLeftovers(const std::string& folder) {
    // The folder itself may be a link on a device; what lies below it is
    // never followed.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            PagoraUtils::Logger::logError("cannot open " + folder + ": " + std::strerror(error), kTag, __LINE__,
                                          kError);
        }
        if (fd >= 0) {
            close(fd);
        }
        return 0;
    }
    return RemoveIn(fd, folder, Place::Base, info.st_dev);
}

}  // namespace fetchwell
