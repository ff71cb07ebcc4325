// A damaged store file replaced by a fresh one that holds every record of
// memory, in steps that never leave the store's path without a whole store,
// and what the next open makes of a swap a killed process left half done.
//
// The swap, by the names the files go through (<owner> is the process: its
// pid, start time and boot, see SwapOwner):
// 1. "<store>.fresh-<owner>" is made and given the image in one SQL
//    transaction, then closed and flushed. Under this name it is never more
//    than a fresh file in the making: killed before step 2, it is removed.
// 2. It is renamed "<store>.whole-<owner>" and the folder flushed: the name
//    says it is whole.
// 3. The damaged file gets a second name, "<store>.damaged-<time>" (a link:
//    the store's path still names it).
// 4. The whole file is renamed over the store's path, one atomic step, and
//    the folder flushed.
// At every moment the store's path names a whole store (the damaged one
// until step 4, the fresh one after it). A whole file of a process that has
// ended is an image that was on its way in: the next open finishes the swap
// (steps 3 and 4), unless the store has been written since.

#include "core/StoreFileSwap.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageSQLite.h"
#include "testing/Seams.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace psdk {
namespace core {
namespace {

const char kTag[] = "StoreFile";
std::mutex hooks_mutex;
std::function<void()> pause_hook;
std::function<void(const std::string&)> step_hook;

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a small file of /proc into `text`: 0, or the errno of the failure.
int ReadProcFile(const std::string& path, std::string* text)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    char buffer[1024];
    const ssize_t size = ::read(descriptor, buffer, sizeof buffer);
    const int error = size < 0 ? errno : EIO;
    ::close(descriptor);
    if (size <= 0) {
        return error;
    }
    text->assign(buffer, static_cast<std::size_t>(size));
    return 0;
}

bool IsDecimal(const std::string& text, std::string::size_type most)
{
    return !text.empty() && text.size() <= most && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsBootId(const std::string& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The start time of a process in clock ticks since boot, field 22 of its
// "stat" line; empty when the line has none. The fields are counted after
// the process's name, which may hold anything.
std::string StartTimeIn(const std::string& stat_line)
{
    const std::string::size_type name_end = stat_line.rfind(')');
    if (name_end == std::string::npos) {
        return "";
    }
    std::istringstream fields(stat_line.substr(name_end + 1));
    std::string field;
    int number = 2;
    while (number < 22 && fields >> field) {
        ++number;
    }
    return number == 22 && IsDecimal(field, 20) ? field : "";
}

// A swap's owner. A pid alone does not tell it: pids are handed out again
// (after a reboot, and in a fresh pid namespace where the library may be
// pid 2 each time), and a killed swap taken for a live one is never
// finished. With the boot's id and the process's start time beside the pid
// no later process shares it, and it is told on any file system: no lock,
// which FAT or a mount without locks may refuse, and no descriptor, whose
// close would drop the locks SQLite holds on the file in this process.
struct SwapOwner {
    std::string pid;   // as /proc counts it
    std::string start; // clock ticks since boot
    std::string boot;  // the boot's id, hex digits only; empty: unmarked
};

// This process, or an unmarked owner with its pid (as an earlier version
// named its swaps) where /proc does not tell the rest.
SwapOwner ThisProcess()
{
    std::string stat_line;
    std::string boot;
    if (ReadProcFile("/proc/self/stat", &stat_line) == 0 &&
        ReadProcFile("/proc/sys/kernel/random/boot_id", &boot) == 0) {
        boot.erase(std::remove_if(boot.begin(), boot.end(), [](char c) { return c == '-' || c == '\n'; }),
                   boot.end());
        SwapOwner owner{stat_line.substr(0, stat_line.find(' ')), StartTimeIn(stat_line), boot};
        if (IsDecimal(owner.pid, 9) && !owner.start.empty() && IsBootId(owner.boot)) {
            return owner;
        }
    }
    return SwapOwner{std::to_string(::getpid()), "", ""};
}

// Names of this process beside the store, told apart from the store, its
// journal and the files kept aside: ".fresh-" or ".whole-", the pid, and,
// where known, the start time and the boot's id.
std::string SwapFileName(const std::string& path, const char* kind)
{
    const SwapOwner owner = ThisProcess();
    return path + kind + owner.pid + (owner.boot.empty() ? "" : "-" + owner.start + "-" + owner.boot);
}

std::string FreshFileName(const std::string& path)
{
    return SwapFileName(path, ".fresh-");
}

std::string WholeFileName(const std::string& path)
{
    return SwapFileName(path, ".whole-");
}

// The owner a swap file's name gives after its kind, or false when the
// name is none of a swap.
bool ParseOwner(const std::string& text, SwapOwner* owner)
{
    const std::string::size_type first = text.find('-');
    if (first == std::string::npos) {
        *owner = SwapOwner{text, "", ""};
        return IsDecimal(text, 9);
    }
    const std::string::size_type second = text.find('-', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    *owner = SwapOwner{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
    return IsDecimal(owner->pid, 9) && IsDecimal(owner->start, 20) && IsBootId(owner->boot);
}

// Whether the process that named a swap file `owner` has ended; `self` is
// this process. When it cannot be told, the owner lives on: its files stay.
bool HasEnded(const SwapOwner& owner, const SwapOwner& self)
{
    const pid_t pid = static_cast<pid_t>(std::stol(owner.pid));
    if (pid <= 0) {
        return false;
    }
    if (!owner.boot.empty() && !self.boot.empty()) {
        if (owner.boot != self.boot) {
            return true;
        }
        std::string stat_line;
        const int error = ReadProcFile("/proc/" + owner.pid + "/stat", &stat_line);
        if (error == 0) {
            const std::string start = StartTimeIn(stat_line);
            return !start.empty() && start != owner.start;
        }
        if (error != ENOENT && error != ESRCH) {
            return false;
        }
        // Gone from /proc, or hidden there: the pid tells.
    } else if (owner.boot.empty() && !self.boot.empty() && pid == ::getpid()) {
        // An earlier version's, named by the pid this process has now: this
        // process marks its own.
        return true;
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void RemoveFile(const std::string& path)
{
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
}

// Flushes the file's bytes: a name that says "whole" comes only after them.
bool SyncFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// The name beside the store under which the file `identity` is kept aside
// already (step 3 done), or empty.
std::string KeptAsideAs(const std::string& path, const FileIdentity& identity)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_nlink < 2) {
        return "";
    }
    const std::string folder = FolderOf(path);
    const std::string prefix = BaseNameOf(path) + ".damaged-";
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                SameFile(IdentifyFile(folder + "/" + name), identity)) {
                found = folder + "/" + name;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

// What a process left beside the store under one of its swap names.
struct LeftBehind {
    std::string path;
    bool whole = false;   // ".whole-" rather than ".fresh-"
    bool journal = false; // the file's "-journal"
    struct timespec modified {};
};

bool Newer(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The swap files of processes that have ended, beside `path`. Those of a
// live process (another program on the same store) are left alone.
std::vector<LeftBehind> SwapFilesOfEndedProcesses(const std::string& path)
{
    std::vector<LeftBehind> found;
    const std::string folder = FolderOf(path);
    const std::string base = BaseNameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    // Read only when a swap file is there.
    std::optional<SwapOwner> self;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        LeftBehind left;
        std::string rest;
        for (const char* kind : {".fresh-", ".whole-"}) {
            const std::string prefix = base + kind;
            if (name.compare(0, prefix.size(), prefix) == 0) {
                rest = name.substr(prefix.size());
                left.whole = kind[1] == 'w';
            }
        }
        const std::string journal = "-journal";
        if (rest.size() > journal.size() && rest.compare(rest.size() - journal.size(), journal.size(), journal) == 0) {
            rest.resize(rest.size() - journal.size());
            left.journal = true;
        }
        SwapOwner owner;
        if (!ParseOwner(rest, &owner)) {
            continue;
        }
        if (!self) {
            self = ThisProcess();
        }
        if (!HasEnded(owner, *self)) {
            continue;
        }
        left.path = folder + "/" + name;
        struct stat status {};
        if (::lstat(left.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        left.modified = status.st_mtim;
        found.push_back(left);
    }
    ::closedir(dir);
    // Newest first.
    std::sort(found.begin(), found.end(),
              [](const LeftBehind& a, const LeftBehind& b) { return Newer(a.modified, b.modified); });
    return found;
}

// Steps 3 and 4 for a whole file a process left.
bool FinishSwap(const std::string& path, const std::string& whole)
{
    const FileIdentity store = IdentifyFile(path);
    std::string kept;
    if (store.exists) {
        kept = KeptAsideAs(path, store);
        if (kept.empty()) {
            if (!KeepFileAside(path, store, &kept)) {
                pndk::core::Logger::Log(2, kTag, "Store %s: %s is whole but the store cannot be kept aside; both stay",
                                        path.c_str(), whole.c_str());
                return false;
            }
            SwapStep("finishing: kept aside");
        }
    }
    if (::rename(whole.c_str(), path.c_str()) != 0) {
        const int error = errno;
        pndk::core::Logger::Log(2, kTag, "Store %s: %s is whole but cannot take its place: %s", path.c_str(),
                                whole.c_str(), std::strerror(error));
        return false;
    }
    SwapStep("finishing: in place");
    SyncFolderOf(path);
    pndk::core::Logger::Log(2, kTag,
                            "Store %s: a process ended while it put the whole store %s in its place; the swap is "
                            "finished%s%s",
                            path.c_str(), whole.c_str(), kept.empty() ? "" : ", the file it replaced kept as ",
                            kept.c_str());
    return true;
}

// Whether a fresh file holds records: its image is written in one SQL
// transaction, so a file with any is whole (a journal a killed writer left
// is rolled back as it is opened).
bool HoldsImage(const pndk::db::KeyValueStorageOptions& options, const std::string& fresh)
{
    pndk::db::KeyValueStorageOptions at = options;
    at.path = fresh;
    try {
        return pndk::db::KeyValueStorageSQLite::HoldsRecords(at);
    } catch (const std::exception&) {
        return false;
    }
}

enum class Sight { Damaged, Sound, Unreadable };

// The second look at a file a statement found damaged, after a passing fault
// would be over, on a connection of its own: every page checked, and every
// byte read.
Sight LookAgain(const pndk::db::KeyValueStorageOptions& options, std::string* seen)
{
    PauseForPassingFault();
    try {
        SQLite::Database database(options.path, SQLite::OPEN_READWRITE, options.busy_timeout_ms);
        SQLite::Statement check(database, "PRAGMA quick_check(1)");
        const std::string result = check.executeStep() ? check.getColumn(0).getString() : "";
        if (result == "ok") {
            return Sight::Sound;
        }
        *seen = result;
    } catch (const SQLite::Exception& error) {
        *seen = error.what();
        if (!IsUnreadableDatabase(error)) {
            return Sight::Unreadable;
        }
    }
    std::string failure;
    if (!ReadsWhole(options.path, &failure)) {
        *seen += "; " + failure;
        return Sight::Unreadable;
    }
    return Sight::Damaged;
}

} // namespace

void PauseForPassingFault()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hooks_mutex);
        hook = pause_hook;
    }
    if (hook) {
        hook();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPassingFaultMilliseconds));
}

void SwapStep(const char* step)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(hooks_mutex);
        hook = step_hook;
    }
    if (hook) {
        hook(step);
    }
}

bool IsUnreadableDatabase(const SQLite::Exception& error)
{
    const int code = error.getErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool ReadsWhole(const std::string& path, std::string* failure)
{
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr) {
        *failure = "SQLite has no file layer";
        return false;
    }
    // The name as SQLite hands it to its file layer, which may look past it
    // for parameters.
    const std::unique_ptr<const char, void (*)(const char*)> name(
        sqlite3_create_filename(path.c_str(), "", "", 0, nullptr),
        [](const char* made) { sqlite3_free_filename(made); });
    const std::unique_ptr<void, void (*)(void*)> space(sqlite3_malloc(vfs->szOsFile), sqlite3_free);
    if (!name || !space) {
        *failure = "out of memory";
        return false;
    }
    std::memset(space.get(), 0, static_cast<std::size_t>(vfs->szOsFile));
    auto* const file = static_cast<sqlite3_file*>(space.get());
    int opened = 0;
    int result = vfs->xOpen(vfs, name.get(), file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &opened);
    if (result != SQLITE_OK) {
        if (file->pMethods != nullptr) {
            file->pMethods->xClose(file);
        }
        *failure = std::string("opening it to read failed: ") + sqlite3_errstr(result);
        return false;
    }
    sqlite3_int64 size = 0;
    result = file->pMethods->xFileSize(file, &size);
    // Page by page, as SQLite reads it.
    char page[4096];
    for (sqlite3_int64 offset = 0; result == SQLITE_OK && offset < size; offset += sizeof page) {
        const int amount = static_cast<int>(std::min<sqlite3_int64>(sizeof page, size - offset));
        result = file->pMethods->xRead(file, page, amount, offset);
    }
    file->pMethods->xClose(file);
    if (result != SQLITE_OK) {
        *failure = result == SQLITE_IOERR_SHORT_READ ? std::string("a read of it came back short")
                                                     : std::string("reading it failed: ") + sqlite3_errstr(result);
        return false;
    }
    return true;
}

void SyncFolderOf(const std::string& path)
{
    const int descriptor = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

void FinishSwapsOfEndedProcesses(const pndk::db::KeyValueStorageOptions& options)
{
    const std::string& path = options.path;
    const std::vector<LeftBehind> left = SwapFilesOfEndedProcesses(path);
    if (left.empty()) {
        return;
    }
    bool finished = false;
    for (const LeftBehind& file : left) {
        if (!file.whole || file.journal) {
            continue;
        }
        // The newest whole file is the image that was on its way in, unless
        // the store was written after it was made (another process finished
        // a swap of its own since, or wrote on): then it is out of date.
        struct stat store {};
        const bool stale = finished || (::lstat(path.c_str(), &store) == 0 && Newer(store.st_mtim, file.modified));
        if (!stale && FinishSwap(path, file.path)) {
            finished = true;
            continue;
        }
        if (stale) {
            ::unlink(file.path.c_str());
            pndk::core::Logger::Log(4, kTag, "Removed %s, older than the store it was to replace",
                                    file.path.c_str());
        }
    }
    for (const LeftBehind& file : left) {
        if (file.whole || file.journal) {
            continue;
        }
        // A fresh file is whole only once renamed; one found with no store
        // at the path (left by an earlier version, which put it in place
        // under this name) is put there when it holds the image.
        if (!IdentifyFile(path).exists && HoldsImage(options, file.path) &&
            ::rename(file.path.c_str(), path.c_str()) == 0) {
            SyncFolderOf(path);
            pndk::core::Logger::Log(2, kTag, "Store %s was missing; %s holds its records and takes its place",
                                    path.c_str(), file.path.c_str());
            continue;
        }
        RemoveFile(file.path);
        pndk::core::Logger::Log(4, kTag, "Removed %s, left by a process that ended while writing it",
                                file.path.c_str());
    }
    for (const LeftBehind& file : left) {
        if (file.journal) {
            ::unlink(file.path.c_str());
        }
    }
}

void FileReplacer::Identify()
{
    std::lock_guard<std::mutex> lock(mutex_);
    examined_ = IdentifyFile(options_.path);
}

pndk::db::KeyValueStorageLMSQLite::Replacement FileReplacer::Replace(const std::string& failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pndk::db::KeyValueStorageLMSQLite::Replacement replacement;
    if (!SameFile(IdentifyFile(options_.path), examined_)) {
        // Another process kept it aside and may have started a fresh
        // store there: that one takes the records.
        pndk::core::Logger::Log(2, kTag, "Store %s was moved away (%s); writing the records in memory into "
                                         "the store now at that path",
                                options_.path.c_str(), failure.c_str());
        examined_ = IdentifyFile(options_.path);
        replacement.store = std::make_shared<pndk::db::KeyValueStorageSQLite>(options_);
        return replacement;
    }
    if (!SameFile(confirmed_, examined_)) {
        // A read that failed a moment ago is no damage: the file is kept
        // aside only when a look after the fault would have passed finds
        // it damaged again, and every byte of it reads.
        std::string seen;
        const Sight sight = LookAgain(options_, &seen);
        if (sight == Sight::Sound) {
            pndk::core::Logger::Log(3, kTag, "Store %s seemed damaged (%s) but reads whole %d ms later; it stays "
                                             "the store",
                                    options_.path.c_str(), failure.c_str(), kPassingFaultMilliseconds);
        } else if (sight == Sight::Unreadable) {
            pndk::core::Logger::Log(3, kTag, "Store %s seemed damaged (%s) and cannot be read %d ms later (%s), "
                                             "which is no damage; it stays the store",
                                    options_.path.c_str(), failure.c_str(), kPassingFaultMilliseconds, seen.c_str());
        }
        if (sight != Sight::Damaged) {
            replacement.keep_file = true;
            return replacement;
        }
        confirmed_ = examined_;
    }
    // The fresh file is made beside the store, under a name of this
    // process, and takes the damaged file's place only once it holds the
    // image: a full storage then leaves the damaged file, and what it can
    // still give, where it was.
    pndk::db::KeyValueStorageOptions fresh = options_;
    fresh.path = FreshFileName(options_.path);
    RemoveFile(fresh.path);
    try {
        replacement.store = std::make_shared<pndk::db::KeyValueStorageSQLite>(fresh);
    } catch (...) {
        RemoveFile(fresh.path);
        throw;
    }
    SwapStep("fresh made");
    replacement.discard = [path = fresh.path] { RemoveFile(path); };
    replacement.put_in_place = [this, failure, path = fresh.path] { return PutInPlace(path, failure); };
    return replacement;
}

bool FileReplacer::PutInPlace(const std::string& fresh, const std::string& failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string& path = options_.path;
    SwapStep("fresh filled");
    const std::string whole = WholeFileName(path);
    if (!SyncFile(fresh) || ::rename(fresh.c_str(), whole.c_str()) != 0) {
        const int error = errno;
        pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s) and the fresh store could not be made whole: %s",
                                path.c_str(), failure.c_str(), std::strerror(error));
        return false;
    }
    SyncFolderOf(path);
    SwapStep("named whole");
    std::string kept;
    if (!KeepFileAside(path, examined_, &kept)) {
        ::unlink(whole.c_str());
        pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s) and cannot be moved aside", path.c_str(),
                                failure.c_str());
        return false;
    }
    SwapStep("kept aside");
    if (::rename(whole.c_str(), path.c_str()) != 0) {
        const int error = errno;
        // The damaged file is still the store: only its second name goes.
        ::unlink(kept.c_str());
        ::unlink(whole.c_str());
        pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s) and the fresh store could not take its "
                                         "place: %s",
                                path.c_str(), failure.c_str(), std::strerror(error));
        return false;
    }
    SwapStep("in place");
    SyncFolderOf(path);
    SwapStep("folder synced");
    pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s); kept as %s, the records in memory are in a "
                                     "fresh store in its place",
                            path.c_str(), failure.c_str(), kept.c_str());
    examined_ = IdentifyFile(path);
    return true;
}

} // namespace core

namespace testing {

void SetPassingFaultPause(std::function<void()> pause)
{
    std::lock_guard<std::mutex> lock(core::hooks_mutex);
    core::pause_hook = std::move(pause);
}

void SetStoreSwapStep(std::function<void(const std::string& step)> step)
{
    std::lock_guard<std::mutex> lock(core::hooks_mutex);
    core::step_hook = std::move(step);
}

} // namespace testing
} // namespace psdk
