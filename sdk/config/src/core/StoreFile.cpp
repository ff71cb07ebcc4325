#include "core/StoreFile.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/fs/FileHandle.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <ctime>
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
    const int code = error.getErrorCode();
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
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

// A hard link first and the old name removed afterwards: the link fails
// rather than replace a file that already has the new name.
bool MoveAside(const std::string& path, std::string* moved)
{
    const std::string base = path + ".damaged-" + TimeSuffix();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        pndk::fs::FileHandle target(candidate);
        if (target.Exists() || target.IsSymbolicLink()) {
            continue;
        }
        pndk::fs::FileHandle damaged(path);
        if (!damaged.IsFile()) {
            return false;
        }
        if (!damaged.CreateHardLink(target)) {
            // Taken meanwhile: try the next name; anything else will not pass.
            if (target.Exists()) {
                continue;
            }
            return false;
        }
        if (!damaged.Remove()) {
            target.Remove();
            return false;
        }
        *moved = candidate;
        return true;
    }
    return false;
}

} // namespace

std::shared_ptr<pndk::db::KeyValueStorage> OpenStoreMovingDamagedFileAside(
    const pndk::db::KeyValueStorageOptions& options)
{
    try {
        return std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
    } catch (const SQLite::Exception& error) {
        if (!IsUnreadableDatabase(error)) {
            throw;
        }
        std::string moved;
        if (!MoveAside(options.path, &moved)) {
            pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s) and cannot be moved aside",
                                    options.path.c_str(), error.what());
            throw;
        }
        pndk::core::Logger::Log(2, kTag, "Store %s cannot be read (%s); kept as %s, starting a fresh store",
                                options.path.c_str(), error.what(), moved.c_str());
    }
    return std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
}

} // namespace core
} // namespace psdk
