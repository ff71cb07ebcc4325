#include "core/StoreFile.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace psdk {
namespace core {
namespace {

const char kTag[] = "StoreFile";
// Enough for a damaged file every second of a session; a folder that
// already holds this many keeps the file where it is.
constexpr int kMaxNameAttempts = 100;

bool IsUnreadableDatabase(const SQLite::Exception& error)
{
    const int code = error.getErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

std::string TimeSuffix()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&now, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    }
    return text;
}

// A name of this process beside the store, told apart from the store, its
// journal and the files kept aside.
std::string FreshFileName(const std::string& path)
{
    return path + ".fresh-" + std::to_string(::getpid());
}

// A fresh store a killed process was still filling is of no use to anyone:
// its process is gone, and the file it was to replace is still the store.
// One of a live process (another program on the same store) is left alone.
void RemoveFreshFilesOfEndedProcesses(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".fresh-";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string rest = name.substr(prefix.size());
        const std::string journal = "-journal";
        if (rest.size() > journal.size() && rest.compare(rest.size() - journal.size(), journal.size(), journal) == 0) {
            rest.resize(rest.size() - journal.size());
        }
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos || rest.size() > 9) {
            continue;
        }
        const pid_t owner = static_cast<pid_t>(std::stol(rest));
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string full = folder + "/" + name;
        if (::unlink(full.c_str()) == 0) {
            pndk::core::Logger::Log(4, kTag, "Removed %s, left by a process that ended while writing it",
                                    full.c_str());
        }
    }
    ::closedir(dir);
}

// The rename of a file in `path`'s folder outlives a crash only once the
// folder is flushed.
void SyncFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// The identity of the file a store is about to open, and the fresh store
// that replaces it on the worker when a statement finds it damaged.
class FileReplacer {
public:
    explicit FileReplacer(const pndk::db::KeyValueStorageOptions& options) : options_(options) {}

    // Called before each open, so that the file examined is the one opened.
    void Identify()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        examined_ = IdentifyFile(options_.path);
    }

    // The fresh file is made beside the store, under a name of this
    // process, and takes the damaged file's place only once it holds the
    // image: a full storage then leaves the damaged file, and what it can
    // still give, where it was.
    pndk::db::KeyValueStorageLMSQLite::Replacement Replace(const std::string& failure)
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
        pndk::db::KeyValueStorageOptions fresh = options_;
        fresh.path = FreshFileName(options_.path);
        RemoveFile(fresh.path);
        try {
            replacement.store = std::make_shared<pndk::db::KeyValueStorageSQLite>(fresh);
        } catch (...) {
            RemoveFile(fresh.path);
            throw;
        }
        replacement.discard = [path = fresh.path] { RemoveFile(path); };
        replacement.put_in_place = [this, failure, path = fresh.path] { return PutInPlace(path, failure); };
        return replacement;
    }

private:
    static void RemoveFile(const std::string& path)
    {
        ::unlink(path.c_str());
        ::unlink((path + "-journal").c_str());
    }

    std::shared_ptr<pndk::db::KeyValueStorageSQLite> PutInPlace(const std::string& fresh, const std::string& failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string moved;
        if (!MoveFileAside(options_.path, examined_, &moved)) {
            pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s) and cannot be moved aside",
                                    options_.path.c_str(), failure.c_str());
            return nullptr;
        }
        if (::rename(fresh.c_str(), options_.path.c_str()) != 0) {
            const int error = errno;
            // The damaged file goes back: the store must not be left without one.
            if (::link(moved.c_str(), options_.path.c_str()) == 0) {
                ::unlink(moved.c_str());
            }
            pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s) and the fresh store could not take its "
                                             "place: %s",
                                    options_.path.c_str(), failure.c_str(), std::strerror(error));
            return nullptr;
        }
        SyncFolderOf(options_.path);
        pndk::core::Logger::Log(2, kTag, "Store %s is damaged (%s); kept as %s, the records in memory are in a "
                                         "fresh store in its place",
                                options_.path.c_str(), failure.c_str(), moved.c_str());
        examined_ = IdentifyFile(options_.path);
        return std::make_shared<pndk::db::KeyValueStorageSQLite>(options_);
    }

    const pndk::db::KeyValueStorageOptions options_;
    std::mutex mutex_;
    FileIdentity examined_;
};

std::shared_ptr<pndk::db::KeyValueStorage> OpenWithReplacer(const pndk::db::KeyValueStorageOptions& options,
                                                            const std::shared_ptr<FileReplacer>& replacer)
{
    replacer->Identify();
    auto store = std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
    store->SetFileReplacer(
        [replacer](const std::string& failure) { return replacer->Replace(failure); });
    return store;
}

// What one look at the store file found: the store opened on it, or why
// not and whether that was damage.
struct Look {
    std::shared_ptr<pndk::db::KeyValueStorage> store;
    FileIdentity examined;
    bool damaged = false;
    std::string reason;
    std::exception_ptr failure;
};

// Failures other than damage and I/O errors propagate.
Look LookAt(const pndk::db::KeyValueStorageOptions& options, const std::shared_ptr<FileReplacer>& replacer)
{
    Look look;
    look.examined = IdentifyFile(options.path);
    try {
        // Opening would drop a table of another layout with what it holds.
        if (look.examined.exists && pndk::db::KeyValueStorageSQLite::HoldsForeignTable(options)) {
            look.damaged = true;
            look.reason = "its table " + options.table_name + " has another layout";
            look.failure = std::make_exception_ptr(std::runtime_error("Store " + options.path + ": " + look.reason));
        } else {
            look.store = OpenWithReplacer(options, replacer);
        }
    } catch (const SQLite::Exception& error) {
        look.damaged = IsUnreadableDatabase(error);
        if (!look.damaged && (error.getErrorCode() & 0xff) != SQLITE_IOERR) {
            throw;
        }
        look.reason = error.what();
        look.failure = std::current_exception();
    }
    return look;
}

} // namespace

FileIdentity IdentifyFile(const std::string& path)
{
    FileIdentity identity;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

// A hard link first and the old name removed afterwards: the link fails
// rather than replace a file that already has the new name. The path is
// checked against the file examined before the link, on the new name after
// it, and again before the old name goes, so that a fresh store another
// process put there meanwhile stays where it is.
bool MoveFileAside(const std::string& path, const FileIdentity& examined, std::string* moved)
{
    const std::string base = path + ".damaged-" + TimeSuffix();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        struct stat taken {};
        if (::lstat(candidate.c_str(), &taken) == 0) {
            continue;
        }
        if (!SameFile(IdentifyFile(path), examined)) {
            return false;
        }
        if (::link(path.c_str(), candidate.c_str()) != 0) {
            // Taken meanwhile: try the next name; anything else will not pass.
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (!SameFile(IdentifyFile(candidate), examined) || !SameFile(IdentifyFile(path), examined) ||
            ::unlink(path.c_str()) != 0) {
            ::unlink(candidate.c_str());
            return false;
        }
        *moved = candidate;
        return true;
    }
    return false;
}

std::shared_ptr<pndk::db::KeyValueStorage> OpenStoreMovingDamagedFileAside(
    const pndk::db::KeyValueStorageOptions& options)
{
    RemoveFreshFilesOfEndedProcesses(options.path);
    const auto replacer = std::make_shared<FileReplacer>(options);
    // A read that fails once must not cost the reader the store: SQLite may
    // report a passing I/O error as damage. The file is closed and looked
    // at again on a connection of its own, and only what both looks find is
    // taken for damage; an I/O error never is.
    const Look first = LookAt(options, replacer);
    if (first.store) {
        return first.store;
    }
    pndk::core::Logger::Log(3, kTag, "Store %s cannot be read (%s); reading it once more", options.path.c_str(),
                            first.reason.c_str());
    const Look second = LookAt(options, replacer);
    if (second.store) {
        return second.store;
    }
    if (!first.damaged || !second.damaged || !SameFile(first.examined, second.examined)) {
        pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s, then %s); left where it is",
                                options.path.c_str(), first.reason.c_str(), second.reason.c_str());
        std::rethrow_exception(second.failure);
    }
    std::string moved;
    if (!MoveFileAside(options.path, second.examined, &moved)) {
        if (SameFile(IdentifyFile(options.path), second.examined)) {
            pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s) and cannot be moved aside",
                                    options.path.c_str(), second.reason.c_str());
            std::rethrow_exception(second.failure);
        }
        // Another process moved it meanwhile: open what is there now.
    } else {
        pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s); kept as %s, starting a fresh store",
                                options.path.c_str(), second.reason.c_str(), moved.c_str());
    }
    return OpenWithReplacer(options, replacer);
}

} // namespace core
} // namespace psdk
