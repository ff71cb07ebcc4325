#include "fetchwell/InFlightRecord.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "OwnFileNames.h"
#include "DurableSteps.h"
#include "PagoraUtils/Logger.h"
#include "devicepath/DevicePath.h"
#include "pncdm/KeptCopy.h"

namespace fetchwell {

namespace {

using pncdm::RenameNoReplace;
using pncdm::SyncFolder;

const char* const kTag = "InFlightRecord";
constexpr int kError = 10;

const char kPrefix[] = "inflight-";
const char kPendingSuffix[] = ".tmp";
// A record of another new name is tried this often before giving up: the
// six characters are drawn at random, and one taken is never replaced.
constexpr int kNameTries = 16;

std::mutex folderMutex;
std::string folderOverride;

void LogError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, kError);
}

// Makes `folder` and the folders above it where missing.
bool MakeFolders(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
        return false;
    }
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
    }
    // The new folder's name is durable before a record in it counts on it.
    return slash == std::string::npos || SyncFolder(slash == 0 ? std::string("/") : folder.substr(0, slash));
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char* cwd = getcwd(nullptr, 0);
    const std::string absolute = cwd != nullptr ? std::string(cwd) + "/" + path : std::string();
    std::free(cwd);
    return absolute;
}

// exFAT's own magic, which older kernel headers lack.
constexpr long kExfatMagic = 0x2011BAB0;

}  // namespace

const char InFlightRecord::kHeader[] = "fetchwell base path in flight 2";
const char InFlightRecord::kOldHeader[] = "fetchwell base path in flight 1";

bool InFlightRecord::SameFolder(const Identity& recorded, const struct stat& now, long fsType) {
    if (!recorded.known) {
        return true;
    }
    const bool madeUpInodes = fsType == MSDOS_SUPER_MAGIC || fsType == kExfatMagic;
    return now.st_dev == recorded.device && (madeUpInodes || now.st_ino == recorded.inode);
}

bool InFlightRecord::StandsAsRecorded(const std::string& path, const Identity& recorded) {
    struct stat info;
    struct statfs fs;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && statfs(path.c_str(), &fs) == 0 &&
           SameFolder(recorded, info, static_cast<long>(fs.f_type));
}

std::string InFlightRecord::Folder() {
    {
        std::lock_guard<std::mutex> lock(folderMutex);
        if (!folderOverride.empty()) {
            return folderOverride;
        }
    }
    return devicepath::path("/var/local/fetchwell/inflight");
}

void InFlightRecord::SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderMutex);
    folderOverride = folder;
}

std::string InFlightRecord::Write(const std::string& folder, const std::string& basePath) {
    const std::string base = Absolute(basePath);
    if (base.empty() || base.find('\n') != std::string::npos || base.find('\0') != std::string::npos) {
        LogError("cannot record the base path " + basePath + ": not a path a record can hold", __LINE__);
        return std::string();
    }
    if (!MakeFolders(folder)) {
        LogError("cannot make " + folder + " for the record of " + base + ": " + std::strerror(errno), __LINE__);
        return std::string();
    }
    std::string pending = folder + "/." + kPrefix + "XXXXXX" + kPendingSuffix;
    const int fd = mkstemps(&pending[0], static_cast<int>(std::strlen(kPendingSuffix)));
    if (fd < 0) {
        LogError("cannot write a record of " + base + " in " + folder + ": " + std::strerror(errno), __LINE__);
        return std::string();
    }
    // A base path not there yet names no folder: the record is then
    // settled as one of an earlier version would be.
    struct stat info;
    std::string identity = "-";
    if (stat(base.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        identity = std::to_string(static_cast<unsigned long long>(info.st_dev)) + " " +
                   std::to_string(static_cast<unsigned long long>(info.st_ino));
    }
    const bool written =
        WriteAll(fd, std::string(kHeader) + "\n" + base + "\n" + identity + "\n") && fsync(fd) == 0;
    int error = errno;
    close(fd);
    if (written) {
        // A name of its own: another download's record of the same base
        // path stays as it is.
        for (int i = 0; i < kNameTries; ++i) {
            const std::string record = folder + "/" + kPrefix + pncdm::KeptCopy::NewTail();
            if (RenameNoReplace(pending, record) == 0) {
                if (SyncFolder(folder)) {
                    return record;
                }
                error = errno;
                unlink(record.c_str());
                break;
            }
            error = errno;
            if (error != EEXIST) {
                break;
            }
        }
    }
    LogError("cannot write a record of " + base + " in " + folder + ": " + std::strerror(error), __LINE__);
    unlink(pending.c_str());
    return std::string();
}

bool InFlightRecord::Remove(const std::string& record) {
    if (record.empty()) {
        return true;
    }
    if (unlink(record.c_str()) != 0 && errno != ENOENT) {
        LogError("cannot remove " + record + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    const std::size_t slash = record.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : record.substr(0, slash);
    if (!SyncFolder(folder)) {
        LogError("cannot flush " + folder + ": " + std::strerror(errno), __LINE__);
        return false;
    }
    return true;
}

bool InFlightRecord::Parse(const std::string& text, std::string& basePath) {
    Identity identity;
    return Parse(text, basePath, identity);
}

bool InFlightRecord::Parse(const std::string& text, std::string& basePath, Identity& identity) {
    const std::string header = std::string(kHeader) + "\n";
    const std::string oldHeader = std::string(kOldHeader) + "\n";
    const bool old = text.compare(0, oldHeader.size(), oldHeader) == 0;
    if (!old && text.compare(0, header.size(), header) != 0) {
        return false;
    }
    std::string rest = text.substr(old ? oldHeader.size() : header.size());
    Identity read;
    if (!old) {
        // The last line: the identity, "-" where the path named no folder.
        if (rest.size() < 2 || rest.back() != '\n') {
            return false;
        }
        const std::size_t lineStart = rest.rfind('\n', rest.size() - 2);
        if (lineStart == std::string::npos) {
            return false;
        }
        const std::string line = rest.substr(lineStart + 1, rest.size() - lineStart - 2);
        rest.resize(lineStart + 1);
        if (line != "-") {
            std::istringstream in(line);
            unsigned long long device = 0;
            unsigned long long inode = 0;
            std::string more;
            if (line.find_first_not_of("0123456789 ") != std::string::npos || !(in >> device >> inode) ||
                (in >> more) || line != std::to_string(device) + " " + std::to_string(inode)) {
                return false;
            }
            read.known = true;
            read.device = static_cast<dev_t>(device);
            read.inode = static_cast<ino_t>(inode);
        }
    }
    if (rest.size() < 2 || rest.back() != '\n') {
        return false;
    }
    const std::string path = rest.substr(0, rest.size() - 1);
    if (path[0] != '/' || path.find('\n') != std::string::npos || path.find('\0') != std::string::npos) {
        return false;
    }
    basePath = path;
    identity = read;
    return true;
}

bool InFlightRecord::IsRecordName(const std::string& name) {
    return name.compare(0, std::strlen(kPrefix), kPrefix) == 0 &&
           pncdm::EndsWithOwnTail(name, std::strlen(kPrefix));
}

bool InFlightRecord::IsPendingName(const std::string& name) {
    const std::string prefix = std::string(".") + kPrefix;
    const std::size_t suffix = std::strlen(kPendingSuffix);
    return name.size() == prefix.size() + pncdm::kOwnTailLength + suffix &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kPendingSuffix) == 0 &&
           pncdm::EndsWithOwnTail(name.substr(0, name.size() - suffix), prefix.size());
}

}  // namespace fetchwell
