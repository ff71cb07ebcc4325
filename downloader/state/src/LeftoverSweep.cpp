#include "fetchwell/LeftoverSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/NameRule.h"
#include "pncdm/FilePathGenerator.h"

namespace fetchwell {

namespace {

const char* const kTag = "LeftoverSweep";
constexpr int kDetail = 4;
constexpr int kError = 10;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the transfer engine writes its body to until the transfer completes.
const char kPartial[] = ".partial";
// mkostemp's six characters, drawn from letters and digits.
const char kMoving[] = ".moving-";
constexpr std::size_t kUniqueLength = 6;

std::size_t RemoveIn(int dirFd, const std::string& dirPath) {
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
        struct stat info;
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const std::string path = dirPath + "/" + name;
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
            const int childFd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0) {
                removed += RemoveIn(childFd, path);
            }
        } else if (S_ISREG(info.st_mode) && LeftoverSweep::IsLeftoverName(name)) {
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

bool LeftoverSweep::IsLeftoverName(const std::string& name) {
    if (!IsSafeName(name)) {
        return false;
    }
    const std::string temp = "." + pncdm::FilePathGenerator::TEMP_FILE_EXT;
    std::string stem = name;
    if (EndsWith(stem, kPartial)) {
        stem.resize(stem.size() - std::strlen(kPartial));
    }
    if (EndsWith(stem, temp)) {
        return stem.size() > temp.size();
    }
    // "." + destination name + ".moving-" + six letters or digits.
    const std::size_t marker = name.size() - std::min(name.size(), kUniqueLength + std::strlen(kMoving));
    if (name.size() < 1 + 1 + std::strlen(kMoving) + kUniqueLength || name[0] != '.' ||
        name.compare(marker, std::strlen(kMoving), kMoving) != 0) {
        return false;
    }
    for (std::size_t i = name.size() - kUniqueLength; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

std::size_t LeftoverSweep::RemoveLeftovers(const std::string& folder) {
    // The folder itself may be a link on a device; what lies below it is
    // never followed.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            PagoraUtils::Logger::logError("cannot open " + folder + ": " + std::strerror(errno), kTag, __LINE__,
                                          kError);
        }
        return 0;
    }
    return RemoveIn(fd, folder);
}

}  // namespace fetchwell
