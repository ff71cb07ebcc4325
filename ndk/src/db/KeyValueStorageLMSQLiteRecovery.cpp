// Damage recovery and late opening: the image of memory owed to a table,
// and a fresh table put in place of a damaged file once it holds it.
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <exception>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";

// Removes a fresh file that was not put in place, however the step ends.
class Discard {
public:
    explicit Discard(std::function<void()> discard) : discard_(std::move(discard)) {}
    ~Discard()
    {
        if (discard_) {
            discard_();
        }
    }
    Discard(const Discard&) = delete;
    Discard& operator=(const Discard&) = delete;
    void Dismiss() { discard_ = nullptr; }

private:
    std::function<void()> discard_;
};

} // namespace

void KeyValueStorageLMSQLite::SetFileReplacer(FileReplacer replacer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replacer_ = std::move(replacer);
}

bool KeyValueStorageLMSQLite::TakeImage(RecordsById& image, std::uint64_t& through)
{
    // Half a batch is never written: the image waits until the batch that
    // is open on the callers' side has ended.
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_transaction_) {
        return false;
    }
    image = records_;
    through = posted_;
    return true;
}

void KeyValueStorageLMSQLite::WriteImageTo(KeyValueStorageSQLite& sqlite, const RecordsById& image)
{
    // A batch half queued before the image was owed is in the image.
    sqlite.AbandonTransaction();
    sqlite.Transaction([&sqlite, &image] {
        sqlite.DeleteAllRecordsOrThrow();
        for (const auto& records : image) {
            for (const auto& record : records.second) {
                sqlite.SetValue(IdKeyValue{records.first, record.first, record.second});
            }
        }
        return true;
    });
}

bool KeyValueStorageLMSQLite::WriteImage()
{
    if (replace_owed_) {
        return ReplaceWithImage();
    }
    if (!sqlite_ && !Attach()) {
        return memory_only_;
    }
    RecordsById image;
    std::uint64_t through = 0;
    if (!TakeImage(image, through)) {
        return false;
    }
    WriteImageTo(*sqlite_, image);
    // Every change posted so far is in the image.
    written_through_ = through;
    image_owed_ = false;
    return true;
}

bool KeyValueStorageLMSQLite::Attach()
{
    // Throws as the first open did while the cause lasts.
    auto sqlite = std::make_shared<KeyValueStorageSQLite>(options_);
    if (!file_read_) {
        RecordsById held;
        sqlite->GetAllValues(held);
        if (!held.empty()) {
            // Records this store never read: the image would replace them.
            memory_only_ = true;
            image_owed_ = false;
            LeaveToImage();
            core::Logger::Log(2, kTag,
                              "Table %s of %s could be opened only late and holds records; it is left as it is "
                              "and this session's changes are kept in memory only",
                              table_name_.c_str(), path_.c_str());
            return false;
        }
    }
    sqlite_ = std::move(sqlite);
    return true;
}

bool KeyValueStorageLMSQLite::ReplaceWithImage()
{
    RecordsById image;
    std::uint64_t through = 0;
    if (!TakeImage(image, through)) {
        return false;
    }
    FileReplacer replacer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replacer = replacer_;
    }
    Replacement fresh = replacer(replace_reason_);
    if (!fresh.store) {
        return false;
    }
    Discard discard(fresh.discard);
    WriteImageTo(*fresh.store, image);
    std::shared_ptr<KeyValueStorageSQLite> placed;
    if (fresh.put_in_place) {
        // Closed before it moves: the connection would lose track of a file
        // renamed under it.
        fresh.store.reset();
        try {
            placed = fresh.put_in_place();
        } catch (...) {
            // The fresh file is in place but would not open: it is opened
            // again later and given the image again.
            discard.Dismiss();
            sqlite_->AbandonTransaction();
            sqlite_.reset();
            replace_owed_ = false;
            throw;
        }
        if (!placed) {
            return false;
        }
    } else {
        placed = std::move(fresh.store);
    }
    discard.Dismiss();
    // Writing the old file's batch would only alter the file kept aside.
    sqlite_->AbandonTransaction();
    sqlite_ = std::move(placed);
    replace_owed_ = false;
    written_through_ = through;
    image_owed_ = false;
    return true;
}

} // namespace db
} // namespace pndk
