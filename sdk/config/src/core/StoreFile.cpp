#include "core/StoreFile.h"

#include "core/StoreFileSwap.h"
#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>

namespace psdk {
namespace core {
namespace {

const char kTag[] = "StoreFile";
// Enough for a damaged file every second of a session; a folder that
// already holds this many keeps the file where it is.
constexpr int kMaxNameAttempts = 100;
// Looks at a file that fails before the start gives up: the first and three
// more, each a passing fault's length after the one before (1.5 s at most,
// and only for a file that keeps failing).
constexpr int kLooks = 4;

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

std::shared_ptr<pndk::db::KeyValueStorage> OpenWithReplacer(const pndk::db::KeyValueStorageOptions& options,
                                                            const std::shared_ptr<FileReplacer>& replacer)
{
    replacer->Identify();
    auto store = std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
    store->SetFileReplacer(
        [replacer](const std::string& failure) { return replacer->Replace(failure); });
    // A change accepted is worth at its close what the file's records are
    // worth at the open: as many looks, as far apart.
    store->SetCloseLooks(kLooks, PauseForPassingFault);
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

bool KeepFileAside(const std::string& path, const FileIdentity& examined, std::string* kept)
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
        // A hard link fails rather than replace a file that already has the
        // new name: taken meanwhile, the next name is tried.
        if (::link(path.c_str(), candidate.c_str()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (!SameFile(IdentifyFile(candidate), examined) || !SameFile(IdentifyFile(path), examined)) {
            ::unlink(candidate.c_str());
            return false;
        }
        *kept = candidate;
        return true;
    }
    return false;
}

// The path is checked once more before the old name goes, so that a fresh
// store another process put there meanwhile stays where it is.
bool MoveFileAside(const std::string& path, const FileIdentity& examined, std::string* moved)
{
    std::string kept;
    if (!KeepFileAside(path, examined, &kept)) {
        return false;
    }
    if (!SameFile(IdentifyFile(path), examined) || ::unlink(path.c_str()) != 0) {
        ::unlink(kept.c_str());
        return false;
    }
    *moved = kept;
    return true;
}

std::shared_ptr<pndk::db::KeyValueStorage> OpenStoreMovingDamagedFileAside(
    const pndk::db::KeyValueStorageOptions& options)
{
    FinishSwapsOfEndedProcesses(options);
    const auto replacer = std::make_shared<FileReplacer>(options);
    // A read that fails must not cost the reader the store: SQLite may take a
    // passing I/O error for damage, and an I/O error is never damage. The
    // file is looked at again, a passing fault's length later, on a
    // connection of its own. It is kept aside only when two looks in a row
    // find the same file damaged and every byte of it then reads: SQLite's
    // verdict on bytes that a read failed to give (zeros of a short read) is
    // no verdict on the file. A file that still cannot be read after the
    // last look stays where it is and the start fails with the reason:
    // starting without its records would hide them behind the built-in ones.
    Look previous;
    for (int number = 1;; ++number) {
        Look look = LookAt(options, replacer);
        if (look.store) {
            return look.store;
        }
        std::string read_failure;
        if (previous.damaged && look.damaged && SameFile(previous.examined, look.examined)) {
            if (ReadsWhole(options.path, &read_failure)) {
                std::string moved;
                if (!MoveFileAside(options.path, look.examined, &moved)) {
                    if (SameFile(IdentifyFile(options.path), look.examined)) {
                        pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s) and cannot be moved aside",
                                                options.path.c_str(), look.reason.c_str());
                        std::rethrow_exception(look.failure);
                    }
                    // Another process moved it meanwhile: open what is there now.
                } else {
                    pndk::core::Logger::Log(2, kTag,
                                            "Store %s cannot be read (%s); kept as %s, starting a fresh store",
                                            options.path.c_str(), look.reason.c_str(), moved.c_str());
                }
                return OpenWithReplacer(options, replacer);
            }
            // An I/O error after all.
            look.damaged = false;
            look.reason += "; " + read_failure;
        }
        if (number == kLooks) {
            pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s, at %d looks); left where it is",
                                    options.path.c_str(), look.reason.c_str(), kLooks);
            throw std::runtime_error("Store " + options.path + " cannot be read (" + look.reason + ", at " +
                                     std::to_string(kLooks) + " looks); it is left where it is");
        }
        pndk::core::Logger::Log(3, kTag, "Store %s cannot be read (%s); looking again in %d ms",
                                options.path.c_str(), look.reason.c_str(), kPassingFaultMilliseconds);
        PauseForPassingFault();
        previous = std::move(look);
    }
}

} // namespace core
} // namespace psdk
