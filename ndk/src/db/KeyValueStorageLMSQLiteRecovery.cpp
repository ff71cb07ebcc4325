// Damage recovery: a fresh table in place of a damaged file, and the image
// of memory it is owed.
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <exception>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";

} // namespace

void KeyValueStorageLMSQLite::SetFileReplacer(FileReplacer replacer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replacer_ = std::move(replacer);
}

bool KeyValueStorageLMSQLite::WriteImage()
{
    // Half a batch is never written: the image waits until the batch that
    // is open on the callers' side has ended.
    RecordsById image;
    std::uint64_t through = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (in_transaction_) {
            return false;
        }
        image = records_;
        through = posted_;
    }
    KeyValueStorageSQLite& sqlite = *sqlite_;
    sqlite.Transaction([&sqlite, &image] {
        sqlite.DeleteAllRecordsOrThrow();
        for (const auto& records : image) {
            for (const auto& record : records.second) {
                sqlite.SetValue(IdKeyValue{records.first, record.first, record.second});
            }
        }
        return true;
    });
    // Every change posted so far is in the image.
    written_through_ = through;
    image_owed_ = false;
    return true;
}

bool KeyValueStorageLMSQLite::ReplaceFile(const std::string& failure)
{
    FileReplacer replacer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replacer = replacer_;
    }
    if (!replacer) {
        return false;
    }
    std::shared_ptr<KeyValueStorageSQLite> fresh;
    try {
        fresh = replacer(failure);
    } catch (const std::exception& e) {
        core::Logger::Log(2, kTag, "Replacing the file %s of table %s failed: %s", path_.c_str(),
                          table_name_.c_str(), e.what());
        return false;
    }
    if (!fresh) {
        return false;
    }
    // What the old file's batch held is in the image; writing it there
    // would only alter the file kept aside.
    sqlite_->AbandonTransaction();
    sqlite_ = std::move(fresh);
    image_owed_ = true;
    return true;
}

} // namespace db
} // namespace pndk
