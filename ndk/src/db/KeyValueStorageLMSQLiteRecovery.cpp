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
    if (!sqlite_) {
        Attach();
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

void KeyValueStorageLMSQLite::Attach()
{
    // Throws as the first open did while the cause lasts.
    auto sqlite = std::make_shared<KeyValueStorageSQLite>(options_);
    if (!file_read_) {
        RecordsById held;
        sqlite->GetAllValues(held);
        if (!held.empty()) {
            // Records this store never read (another process wrote them
            // since): read as at an open, the file's values winning, and
            // written back with the image; nothing of either is dropped.
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& records : held) {
                for (auto& record : records.second) {
                    records_[records.first][record.first] = std::move(record.second);
                }
            }
            core::Logger::Log(2, kTag,
                              "Table %s of %s could be opened only late and holds records; they are read into "
                              "memory, where the file's values replace this session's, and written back with them",
                              table_name_.c_str(), path_.c_str());
        }
        file_read_ = true;
    }
    sqlite_ = std::move(sqlite);
}

void KeyValueStorageLMSQLite::DropConnection()
{
    if (sqlite_) {
        sqlite_->AbandonTransaction();
        sqlite_.reset();
    }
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
    Replacement fresh = replacer ? replacer(replace_reason_) : Replacement{};
    if (fresh.keep_file) {
        // Looked at again, the file is not damaged: the fault has passed.
        // The connection that met it goes; a new one takes the image.
        replace_owed_ = false;
        DropConnection();
        return WriteImage();
    }
    if (!fresh.store) {
        return false;
    }
    Discard discard(fresh.discard);
    WriteImageTo(*fresh.store, image);
    if (!fresh.put_in_place) {
        discard.Dismiss();
        DropConnection();
        sqlite_ = std::move(fresh.store);
        replace_owed_ = false;
        written_through_ = through;
        image_owed_ = false;
        return true;
    }
    // Closed before it moves: the connection would lose track of a file
    // renamed under it.
    fresh.store.reset();
    if (!fresh.put_in_place()) {
        return false;
    }
    discard.Dismiss();
    // Whatever the old file's connection held would only alter the file
    // kept aside.
    DropConnection();
    replace_owed_ = false;
    written_through_ = through;
    // The file in place holds the image. Should the connection to it not
    // open now, it is opened at the next try (timed, with a change or at
    // close) and given the image again: a failure now says nothing about a
    // file this store has just written whole, and is no reason to keep it
    // aside.
    image_owed_ = true;
    sqlite_ = std::make_shared<KeyValueStorageSQLite>(options_);
    image_owed_ = false;
    return true;
}

} // namespace db
} // namespace pndk
