#include "fetchwell/LeftoverSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "OwnFileNames.h"
#include "PagoraUtils/Logger.h"
#include "cdm/MetadataHandler.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/InFlightRecord.h"
#include "pncdm/KeptCopy.h"

namespace fetchwell {

namespace {

const char* const kTag = "LeftoverSweep";
constexpr int kDetail = 4;
constexpr int kError = 10;

// A record holds a header and one path; anything longer is not one.
constexpr std::size_t kRecordLimit = 8192;

// The folders the service writes in, from a book's base path down.
enum class Place { Base, Book, Assets, Attachables };

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// mkstemp's six characters, drawn from letters and digits.
constexpr std::size_t kUniqueLength = pncdm::kOwnTailLength;

using pncdm::IsOwnNameBeside;
using pncdm::IsTransferFileName;

// Either copy beside a file. A kept earlier file is one too, unless the
// placement that kept it had not finished (RemoveIn puts those back).
bool IsCopyOfAFile(const std::string& name) {
    return IsOwnNameBeside(name, pncdm::kMovingMarker) || IsOwnNameBeside(name, pncdm::KeptCopy::kMarker);
}

bool IsKept(const std::string& name) { return IsOwnNameBeside(name, pncdm::KeptCopy::kMarker); }

// The name a kept file was kept for.
std::string KeptFor(const std::string& name) {
    return name.substr(1, name.size() - 1 - std::strlen(pncdm::KeptCopy::kMarker) - kUniqueLength);
}

// The metadata file's name + "." + six letters or digits.
bool IsMetadataCopy(const std::string& name) {
    const std::string prefix = std::string(cdm::MetadataHandler::kFileName) + ".";
    return name.compare(0, prefix.size(), prefix) == 0 && pncdm::EndsWithOwnTail(name, prefix.size());
}

bool IsNewNameRecord(const std::string& name) { return IsOwnNameBeside(name, pncdm::KeptCopy::kNewNameMarker); }

bool IsLeftover(Place place, const std::string& name) {
    switch (place) {
        case Place::Base:
            return IsTransferFileName(name) || IsCopyOfAFile(name) || IsNewNameRecord(name);
        case Place::Book:
            return IsCopyOfAFile(name) || IsMetadataCopy(name) || IsNewNameRecord(name);
        case Place::Assets:
        case Place::Attachables:
            return IsCopyOfAFile(name) || IsNewNameRecord(name);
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

// What one sweep knows as it walks.
struct Sweep {
    dev_t device;
    // The tails of the kept names of placements that had not finished.
    std::set<std::string> unfinished;
    std::size_t removed = 0;
    // Only the placements of `unfinished` are settled: every other file
    // stays, for another download may be writing beside them.
    bool theirsOnly = false;
};

// Puts the kept file `name` back over the name it was kept for, in the
// folder open as `fd`. True when it is back.
bool PutBack(int fd, const std::string& dirPath, const std::string& name, const char* why) {
    const std::string original = KeptFor(name);
    struct stat keptInfo;
    struct stat inPlace;
    // Still the earlier file in place (a kill came between the keep and the
    // replacement): a rename between two links of one file would leave
    // both, so the second name goes.
    const bool same = fstatat(fd, name.c_str(), &keptInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
                      fstatat(fd, original.c_str(), &inPlace, AT_SYMLINK_NOFOLLOW) == 0 &&
                      keptInfo.st_ino == inPlace.st_ino && keptInfo.st_dev == inPlace.st_dev;
    if ((same ? unlinkat(fd, name.c_str(), 0) : renameat(fd, name.c_str(), fd, original.c_str())) != 0) {
        PagoraUtils::Logger::logError("cannot put " + dirPath + "/" + name + " back: " + std::strerror(errno), kTag,
                                      __LINE__, kError);
        return false;
    }
    PagoraUtils::Logger::logInfo(std::string(why) + dirPath + "/" + original, kTag, __LINE__, kDetail);
    return true;
}

bool IsRegularHere(int fd, const std::string& name, const Sweep& sweep) {
    struct stat info;
    return fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == sweep.device;
}

// Removes `name` from the folder open as `fd`, logging either way.
void Remove(int fd, const std::string& dirPath, const std::string& name, Sweep& sweep) {
    if (unlinkat(fd, name.c_str(), 0) == 0) {
        PagoraUtils::Logger::logInfo("removed what an earlier run left: " + dirPath + "/" + name, kTag, __LINE__,
                                     kDetail);
        ++sweep.removed;
    } else {
        PagoraUtils::Logger::logError("cannot remove " + dirPath + "/" + name + ": " + std::strerror(errno), kTag,
                                      __LINE__, kError);
    }
}

// True when a new name that the finished placement of the kept file `kept`
// recorded is in place: the book lies there, and the kept file is not its
// only copy.
bool BookUnderANewName(int fd, const std::string& kept, const std::multimap<std::string, std::string>& newNames,
                       const Sweep& sweep) {
    const auto range = newNames.equal_range(kept.substr(kept.size() - kUniqueLength));
    return std::any_of(range.first, range.second,
                       [&](const auto& entry) { return IsRegularHere(fd, entry.second, sweep); });
}

// The name a record of a new name (KeptCopy::NewNameRecord) is for.
std::string RecordedName(const std::string& record) {
    return record.substr(1, record.size() - 1 - std::strlen(pncdm::KeptCopy::kNewNameMarker) - kUniqueLength);
}

// Removes each folder that an unfinished placement made (its record among
// `settled`) in the folder open as `fd`, once the walk below it is done,
// when it is empty: one that holds anything else stays. True when one went.
bool RemoveFoldersMade(int fd, const std::string& dirPath, const std::vector<std::string>& settled,
                       const Sweep& sweep) {
    bool removed = false;
    for (const std::string& record : settled) {
        const std::string made = RecordedName(record);
        struct stat info;
        if (fstatat(fd, made.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_dev != sweep.device) {
            continue;
        }
        if (unlinkat(fd, made.c_str(), AT_REMOVEDIR) == 0) {
            PagoraUtils::Logger::logInfo("removed the folder an unfinished placement made: " + dirPath + "/" + made,
                                         kTag, __LINE__, kDetail);
            removed = true;
        } else if (errno == ENOTEMPTY || errno == EEXIST) {
            PagoraUtils::Logger::logInfo("left the folder an unfinished placement made, which holds other files: " +
                                             dirPath + "/" + made,
                                         kTag, __LINE__, kDetail);
        } else {
            PagoraUtils::Logger::logError("cannot remove " + dirPath + "/" + made + ": " + std::strerror(errno), kTag,
                                          __LINE__, kError);
        }
    }
    return removed;
}

// The records of new names in the folder open as `fd` (KeptCopy::
// NewNameRecord: a book file's new name, or a file placed where nothing
// stood), read before anything goes: by the six characters of their
// download, the new names. Where that download had not finished, a new
// name goes now, before its earlier file comes back, so that the book lies
// under one name and is of one revision; its record goes into `settled`,
// removed once that is flushed. True when a name went.
bool SettleNewNames(int fd, const std::string& dirPath, const std::vector<std::string>& names, Sweep& sweep,
                    std::multimap<std::string, std::string>& newNames, std::vector<std::string>& settled) {
    bool removed = false;
    for (const std::string& name : names) {
        if (!IsNewNameRecord(name) || !IsRegularHere(fd, name, sweep)) {
            continue;
        }
        const std::string tail = name.substr(name.size() - kUniqueLength);
        const std::string newName = RecordedName(name);
        newNames.emplace(tail, newName);
        if (sweep.unfinished.count(tail) == 0) {
            continue;
        }
        settled.push_back(name);
        if (IsRegularHere(fd, newName, sweep)) {
            if (unlinkat(fd, newName.c_str(), 0) == 0) {
                PagoraUtils::Logger::logInfo("removed the new name an unfinished placement gave " + dirPath + "/" +
                                                 newName,
                                             kTag, __LINE__, kDetail);
                removed = true;
            } else {
                PagoraUtils::Logger::logError("cannot remove " + dirPath + "/" + newName + ": " +
                                                  std::strerror(errno),
                                              kTag, __LINE__, kError);
            }
        }
    }
    return removed;
}

void RemoveIn(int dirFd, const std::string& dirPath, Place place, Sweep& sweep) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        PagoraUtils::Logger::logError("cannot read " + dirPath + ": " + std::strerror(errno), kTag, __LINE__, kError);
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    const int fd = dirfd(dir);
    std::multimap<std::string, std::string> newNames;
    std::vector<std::string> settled;
    bool putBack = SettleNewNames(fd, dirPath, names, sweep, newNames, settled);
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
        if (info.st_dev != sweep.device) {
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
            if (childFd >= 0 && fstat(childFd, &opened) == 0 && opened.st_dev == sweep.device) {
                RemoveIn(childFd, path, below, sweep);
            } else if (childFd >= 0) {
                close(childFd);
            }
            continue;
        }
        const bool keptFile = IsKept(name) && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
        if (keptFile && sweep.unfinished.count(name.substr(name.size() - kUniqueLength)) != 0) {
            // Its placement had not finished: the book is its earlier copy
            // again, whatever of the new one was in place.
            putBack = PutBack(fd, dirPath, name, "put back what an unfinished placement replaced: ") || putBack;
            continue;
        }
        if (IsNewNameRecord(name) && sweep.unfinished.count(name.substr(name.size() - kUniqueLength)) != 0) {
            continue;  // goes once what it called for is flushed
        }
        if (sweep.theirsOnly) {
            continue;
        }
        struct stat original;
        if (keptFile && fstatat(fd, KeptFor(name).c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT && !(place == Place::Base && BookUnderANewName(fd, name, newNames, sweep))) {
            // Nothing else of that name is left, nor the book under the new
            // name its finished placement gave it: the kept file is the only
            // copy.
            putBack = PutBack(fd, dirPath, name, "put back the only copy of ") || putBack;
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            if (unlinkat(fd, name.c_str(), 0) == 0) {
                PagoraUtils::Logger::logInfo("removed what an earlier run left: " + path, kTag, __LINE__, kDetail);
                ++sweep.removed;
            } else if (errno != ENOENT) {
                PagoraUtils::Logger::logError("cannot remove " + path + ": " + std::strerror(errno), kTag, __LINE__,
                                              kError);
            }
        }
    }
    // After the walk below: what the placement put into them is gone.
    putBack = RemoveFoldersMade(fd, dirPath, settled, sweep) || putBack;
    // The names put back or removed are durable before the records and the
    // marks that call for them go.
    if (putBack && fsync(fd) != 0) {
        PagoraUtils::Logger::logError("cannot flush " + dirPath + ": " + std::strerror(errno), kTag, __LINE__, kError);
    }
    for (const std::string& record : settled) {
        Remove(fd, dirPath, record, sweep);
    }
    closedir(dir);
}

// The marks of unfinished placements in the base folder open as `fd`
// (regular files on its own file system), of the book whose marks begin
// with `prefix` when it is not empty: their names, and their tails into
// `sweep`.
std::vector<std::string> FindMarks(int fd, Sweep& sweep, const std::string& prefix = std::string()) {
    std::vector<std::string> marks;
    // A description of its own: a shared one would leave the walk's reading
    // at the end.
    const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own < 0 ? nullptr : fdopendir(own);
    if (dir == nullptr) {
        if (own >= 0) {
            close(own);
        }
        return marks;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (IsOwnNameBeside(name, pncdm::PlacementMark::kMarker) && name.compare(0, prefix.size(), prefix) == 0 &&
            fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_dev == sweep.device) {
            marks.push_back(name);
            sweep.unfinished.insert(name.substr(name.size() - kUniqueLength));
        }
    }
    closedir(dir);
    return marks;
}

}  // namespace

std::string LeftoverSweep::DocumentsFolder() { return devicepath::path("/mnt/us/documents"); }

bool LeftoverSweep::IsDocumentsFolder(const std::string& folder) {
    struct stat documents;
    struct stat info;
    return stat(DocumentsFolder().c_str(), &documents) == 0 && stat(folder.c_str(), &info) == 0 &&
           documents.st_dev == info.st_dev && documents.st_ino == info.st_ino;
}

namespace {

// One record read from the records' folder.
struct ReadRecord {
    std::string path;
    InFlightRecord::Identity identity;
};

// Reads the records in `recordFolder`: by base path, the records that name
// it. At a start (`atStart`), a record killed while it was written goes,
// and so does a garbled one; otherwise (a download's start, while others
// may be writing theirs) only whole records are read and nothing goes.
// False when the folder cannot be read (logged unless missing).
bool ReadRecords(const std::string& recordFolder, bool atStart,
                 std::map<std::string, std::vector<ReadRecord>>& recorded, bool& changed) {
    DIR* dir = opendir(recordFolder.c_str());
    if (dir == nullptr) {
        if (errno != ENOENT) {
            PagoraUtils::Logger::logError("cannot read " + recordFolder + ": " + std::strerror(errno), kTag,
                                          __LINE__, kError);
        }
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = recordFolder + "/" + name;
        if (InFlightRecord::IsPendingName(name)) {
            // A record killed while it was written: its download had not
            // begun anything under its base path.
            if (atStart) {
                changed = unlink(path.c_str()) == 0 || changed;
            }
            continue;
        }
        if (!InFlightRecord::IsRecordName(name)) {
            continue;
        }
        std::string text;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (atStart) {
                PagoraUtils::Logger::logError("skipped the record " + path + ", which cannot be read: " +
                                                  std::strerror(fd < 0 ? errno : EINVAL),
                                              kTag, __LINE__, kError);
            }
            if (fd >= 0) {
                close(fd);
            }
            continue;
        }
        char buffer[4096];
        bool failed = false;
        while (text.size() <= kRecordLimit) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            failed = n < 0;
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        std::string base;
        ReadRecord record{path, {}};
        if (failed) {
            // Perhaps a passing fault: read again at the next start.
            if (atStart) {
                PagoraUtils::Logger::logError("skipped the record " + path + ", which cannot be read", kTag,
                                              __LINE__, kError);
            }
        } else if (text.size() > kRecordLimit || !InFlightRecord::Parse(text, base, record.identity)) {
            // It names no base path to sweep, now or later.
            if (atStart) {
                PagoraUtils::Logger::logError("skipped the record " + path + ", which is garbled; removed", kTag,
                                              __LINE__, kError);
                changed = unlink(path.c_str()) == 0 || changed;
            }
        } else {
            recorded[base].push_back(record);
        }
    }
    return true;
}

void RemoveRecords(const std::vector<ReadRecord>& records, bool& changed) {
    for (const ReadRecord& record : records) {
        if (unlink(record.path.c_str()) == 0) {
            changed = true;
        } else {
            PagoraUtils::Logger::logError("cannot remove " + record.path + ": " + std::strerror(errno), kTag,
                                          __LINE__, kError);
        }
    }
}

void FlushIfChanged(const std::string& recordFolder, bool changed) {
    if (!changed) {
        return;
    }
    const int fd = open(recordFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        PagoraUtils::Logger::logError("cannot flush " + recordFolder + ": " + std::strerror(errno), kTag, __LINE__,
                                      kError);
    }
    if (fd >= 0) {
        close(fd);
    }
}

// Sweeps `folder` as RemoveLeftovers does; with `theirsOnly`, only the
// unfinished placements whose marks begin with `prefix`, and nothing else.
std::size_t SweepBase(const std::string& folder, const std::string& prefix, bool theirsOnly) {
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
    Sweep sweep{info.st_dev, {}, 0, theirsOnly};
    const std::vector<std::string> marks = FindMarks(fd, sweep, prefix);
    if (theirsOnly && marks.empty()) {
        close(fd);
        return 0;
    }
    // Kept for the marks, after the walk has put their files back.
    const int baseFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveIn(fd, folder, Place::Base, sweep);
    for (const std::string& mark : marks) {
        if (baseFd < 0) {
            PagoraUtils::Logger::logError("cannot remove " + folder + "/" + mark + ": " + std::strerror(errno), kTag,
                                          __LINE__, kError);
        } else {
            Remove(baseFd, folder, mark, sweep);
        }
    }
    if (baseFd >= 0) {
        if (!marks.empty() && fsync(baseFd) != 0) {
            PagoraUtils::Logger::logError("cannot flush " + folder + ": " + std::strerror(errno), kTag, __LINE__,
                                          kError);
        }
        close(baseFd);
    }
    return sweep.removed;
}

// The downloads of this process between BeginDownload and EndDownload: the
// folders they write under, as the canonical path and as the numbers that
// were there at their start.
struct InUse {
    std::string canonical;
    dev_t device;
    ino_t inode;
};
std::mutex inUseMutex;
std::map<std::uint64_t, InUse> inUse;
std::uint64_t lastUse = 0;

std::string Canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    const std::string canonical = resolved != nullptr ? std::string(resolved) : path;
    std::free(resolved);
    return canonical;
}

}  // namespace

std::size_t LeftoverSweep::RemoveRecordedLeftovers(const std::string& recordFolder) {
    std::map<std::string, std::vector<ReadRecord>> recorded;
    bool changed = false;
    if (!ReadRecords(recordFolder, true, recorded, changed)) {
        return 0;
    }
    std::size_t removed = 0;
    std::vector<std::pair<dev_t, ino_t>> swept;
    for (const auto& [base, records] : recorded) {
        struct stat info;
        const bool there = stat(base.c_str(), &info) == 0;
        if (!there && errno != ENOENT && errno != ENOTDIR) {
            // Still there, perhaps (a passing fault): looked at again at the
            // next start.
            PagoraUtils::Logger::logError("cannot reach the recorded base path " + base + ": " +
                                              std::strerror(errno),
                                          kTag, __LINE__, kError);
            continue;
        }
        const bool folder = there && S_ISDIR(info.st_mode);
        // Settled: those whose folder stands as recorded. Dropped: those of
        // an unknown folder where none stands, as records always were.
        // Waiting: those whose folder is away, or another in its place.
        std::vector<ReadRecord> settled;
        std::vector<ReadRecord> dropped;
        std::size_t waiting = 0;
        for (const ReadRecord& record : records) {
            if (folder && InFlightRecord::StandsAsRecorded(base, record.identity)) {
                settled.push_back(record);
            } else if (!folder && !record.identity.known) {
                dropped.push_back(record);
            } else {
                ++waiting;
            }
        }
        if (!dropped.empty()) {
            PagoraUtils::Logger::logInfo("dropped the record of " + base + ", which is no longer there", kTag,
                                         __LINE__, kDetail);
            RemoveRecords(dropped, changed);
        }
        if (waiting != 0) {
            // Nothing there is touched: the files of the folder recorded
            // are on a store that is away, and what stands there is not it.
            PagoraUtils::Logger::logInfo("kept the record of " + base +
                                             (folder ? ", where another folder stands than the one recorded"
                                                     : ", which is not there") +
                                             ": settled once it is back",
                                         kTag, __LINE__, kDetail);
        }
        if (settled.empty()) {
            continue;
        }
        if (std::find(swept.begin(), swept.end(), std::make_pair(info.st_dev, info.st_ino)) == swept.end()) {
            // The same folder under another spelling is swept once.
            swept.emplace_back(info.st_dev, info.st_ino);
            removed += RemoveLeftovers(base);
        }
        // Its leftovers are settled: the records that called for it go.
        RemoveRecords(settled, changed);
    }
    FlushIfChanged(recordFolder, changed);
    return removed;
}

std::uint64_t LeftoverSweep::BeginDownload(const std::string& recordFolder, const std::string& basePath,
                                           const std::string& bookKey) {
    const std::string canonical = Canonical(basePath);
    struct stat info {};
    const bool folder = stat(basePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::lock_guard<std::mutex> lock(inUseMutex);
    const bool busy = std::any_of(inUse.begin(), inUse.end(), [&](const auto& use) {
        return use.second.canonical == canonical ||
               (folder && use.second.device == info.st_dev && use.second.inode == info.st_ino);
    });
    if (folder && !busy) {
        // What earlier runs left here, recorded and waiting for this folder
        // to come back, is settled as the start would have.
        std::map<std::string, std::vector<ReadRecord>> recorded;
        bool changed = false;
        if (ReadRecords(recordFolder, false, recorded, changed)) {
            bool swept = false;
            for (const auto& [base, records] : recorded) {
                struct stat there;
                if (stat(base.c_str(), &there) != 0 || there.st_dev != info.st_dev || there.st_ino != info.st_ino) {
                    continue;
                }
                std::vector<ReadRecord> settled;
                for (const ReadRecord& record : records) {
                    if (InFlightRecord::StandsAsRecorded(base, record.identity)) {
                        settled.push_back(record);
                    }
                }
                if (settled.empty()) {
                    continue;
                }
                if (!swept) {
                    PagoraUtils::Logger::logInfo("settling what an earlier run left in " + base, kTag, __LINE__,
                                                 kDetail);
                    RemoveLeftovers(base);
                    swept = true;
                }
                RemoveRecords(settled, changed);
            }
            FlushIfChanged(recordFolder, changed);
        }
    }
    // An earlier run's unfinished placement of this very book, recorded or
    // not, is settled before this download places anything: left, its mark
    // would have a later start put the earlier files back over the ones
    // this download placed. Only this book's files are touched: no other
    // download of it runs, while others may be writing beside them.
    const std::string prefix = pncdm::PlacementMark::NamePrefix(bookKey);
    if (folder && !prefix.empty()) {
        SweepBase(basePath, prefix, true);
    }
    inUse[++lastUse] = InUse{canonical, folder ? info.st_dev : 0, folder ? info.st_ino : 0};
    return lastUse;
}

void LeftoverSweep::EndDownload(std::uint64_t use) {
    std::lock_guard<std::mutex> lock(inUseMutex);
    inUse.erase(use);
}

std::size_t LeftoverSweep::RemoveLeftovers(const std::string& folder) { return SweepBase(folder, "", false); }

}  // namespace fetchwell
