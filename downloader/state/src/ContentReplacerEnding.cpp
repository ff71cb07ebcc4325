// What a download's end does to the files of a book: the undo of an ERROR
// or a cancel (the earlier files put back, what was made removed), the
// clean-up of a success (the kept names discarded), and the removals they
// are made of. The placing itself is in ContentReplacer.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "OwnFileNames.h"
#include "PagoraUtils/Logger.h"
#include "ReplacerLog.h"
#include "ReplacerPaths.h"
#include "fetchwell/NameRule.h"
#include "pncdm/ContentReplacer.h"
#include "pncdm/KeptCopy.h"

namespace pncdm {

namespace {

// Empties the folder open as `dirFd`, never following a link: a link is
// unlinked, and only what opens with O_NOFOLLOW as a folder is entered, so
// nothing outside the tree can be reached even if entries change meanwhile.
void RemoveEntriesAt(int dirFd, const std::string& dirPath) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    // The records of what a placement made go last: killed on the way, a
    // file or folder still there keeps the record that has the next start
    // remove it.
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) {
        return !IsOwnNameBeside(name, KeptCopy::kNewNameMarker);
    });
    const int fd = dirfd(dir);
    for (const std::string& name : names) {
        const int childFd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int flags = 0;
        if (childFd >= 0) {
            RemoveEntriesAt(childFd, dirPath + "/" + name);
            flags = AT_REMOVEDIR;
        }
        if (unlinkat(fd, name.c_str(), flags) != 0) {
            LogError("ERROR DELETING FROM FILE SYSTEM", __LINE__);
        }
    }
    closedir(dir);
}

}  // namespace

void ContentReplacer::RemoveCreated(const std::vector<std::string>& paths) {
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        if (!IsBelowBase(*it)) {
            continue;
        }
        const std::string path = NormaliseSlashes(*it);
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            RemoveDirectoryTree(path);
        } else if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            LogError("ERROR DELETING FROM FILE SYSTEM", __LINE__);
        }
    }
}

namespace {

// The records of the new names the copies' book file took; each once.
std::vector<std::string> NewNameRecords(const std::vector<KeptCopy>& copies) {
    std::vector<std::string> records;
    for (const KeptCopy& copy : copies) {
        if (copy.replacedBy.empty() || copy.kept.size() < KeptCopy::kTailLength) {
            continue;
        }
        const std::string record =
            KeptCopy::NewNameRecord(copy.replacedBy, copy.kept.substr(copy.kept.size() - KeptCopy::kTailLength));
        if (std::find(records.begin(), records.end(), record) == records.end()) {
            records.push_back(record);
        }
    }
    return records;
}

}  // namespace

bool ContentReplacer::PutBackKept(const std::vector<KeptCopy>& copies) {
    bool restored = true;
    // The latest first: a path replaced twice ends with its first file.
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        if (!IsBelowBase(it->path) || !IsBelowBase(it->kept) ||
            (!it->replacedBy.empty() && !IsBelowBase(it->replacedBy)) || !it->PutBack()) {
            restored = false;
            continue;
        }
        NotePlacedInto(it->path);
    }
    const bool synced = SyncPlacedFolders();
    // Only once the earlier names are back: until then the record still
    // tells a start which name to remove.
    for (const std::string& record : NewNameRecords(copies)) {
        RemoveFile(record);
    }
    return synced && restored;
}

void ContentReplacer::DiscardKept(const std::vector<KeptCopy>& copies) {
    for (const KeptCopy& copy : copies) {
        if (IsBelowBase(copy.kept)) {
            copy.Discard();
        }
    }
    // Last: while an earlier file is left, its record tells a start that
    // the book's new name is the one to keep.
    for (const std::string& record : NewNameRecords(copies)) {
        if (IsBelowBase(record)) {
            RemoveFile(record);
        }
    }
}

void ContentReplacer::DiscardNewFileRecords(const std::vector<std::string>& paths) {
    if (!mark) {
        return;
    }
    for (const std::string& path : paths) {
        // A folder's record lies beside it, as a file's does; one inside a
        // folder the undo removed went with it.
        const std::string record = KeptCopy::NewNameRecord(NormaliseSlashes(path), mark->Tail());
        if (IsBelowBase(record)) {
            RemoveFile(record);
        }
    }
}

void ContentReplacer::RemoveTempFiles(const std::vector<std::string>& downloadPaths) {
    const std::string base = NormaliseSlashes(basePath);
    const std::string suffix = ".temp_content";
    for (const std::string& path : downloadPaths) {
        const std::string temp = NormaliseSlashes(Stem(path) + suffix);
        const std::size_t slash = temp.rfind('/');
        // Only a temporary name directly in the base folder: a download path
        // that leads elsewhere is not this book's to remove.
        if (slash == std::string::npos || NormaliseSlashes(temp.substr(0, slash + 1)) != base ||
            !fetchwell::IsSafeName(temp.substr(slash + 1, temp.size() - slash - 1 - suffix.size()))) {
            LogError("not a temporary file of this book: " + path, __LINE__);
            continue;
        }
        // unlink, never remove: a folder under that name stays.
        if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
            LogError("ERROR DELETING FROM FILE SYSTEM", __LINE__);
        }
    }
}

bool ContentReplacer::RemoveFile(const std::string& path) {
    // A transfer answered "not modified" may never have made its file.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        LogError("ERROR DELETING FROM FILE SYSTEM", __LINE__);
        return false;
    }
    return true;
}

bool ContentReplacer::RemoveUnplacedManifest(const std::string& manifestPath) {
    const std::string base = NormaliseSlashes(basePath) + "/";
    const std::string path = NormaliseSlashes(manifestPath);
    if (path.empty() || path.compare(0, base.size(), base) == 0) {
        return true;
    }
    // The request's copy sits where its sender put it, "/tmp" on the device,
    // which is RAM: nothing reads it once the download has ended.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        LogError("ERROR REMOVING MANIFEST FILE", __LINE__);
        return false;
    }
    return true;
}

bool ContentReplacer::UndoDownload(const std::vector<std::string>& downloadPaths,
                                   const std::vector<std::string>& createdPaths,
                                   const std::vector<KeptCopy>& keptCopies) {
    // Every transfer has ended, so nothing writes these any more.
    RemoveTempFiles(downloadPaths);
    const bool restored = PutBackKept(keptCopies);
    RemoveCreated(createdPaths);
    // The removals are durable before the mark goes: from then on a start
    // keeps whatever names stand.
    for (const std::string& path : createdPaths) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && IsDirectory(path.substr(0, slash))) {
            NotePlacedInto(path);
        }
    }
    SyncPlacedFolders();
    // Until here a kill leaves the mark, and the next start finishes the
    // undo; a file that could not be put back stays a kept file without a
    // mark, put back by a start when its path names nothing.
    if (mark) {
        mark->Clear();
    }
    DiscardNewFileRecords(createdPaths);
    return restored;
}

bool ContentReplacer::RemoveDirectoryTree(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    // A link at `path` itself fails to open here and is unlinked below.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        RemoveEntriesAt(fd, path);
    }
    if (remove(path.c_str()) != 0) {
        LogError("ERROR REMOVING SDR FOLDER", __LINE__);
    }
    return true;
}

bool ContentReplacer::IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace pncdm
