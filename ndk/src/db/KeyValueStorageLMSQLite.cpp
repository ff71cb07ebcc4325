#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "KeyValueFailure.h"
#include "KeyValueText.h"
#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <future>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";

std::string FailureText(const std::exception_ptr& failure)
{
    if (!failure) {
        return std::string();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string();
    }
}

} // namespace

KeyValueStorageLMSQLite::KeyValueStorageLMSQLite(const std::string& path, const std::string& table_name,
                                                 unsigned long database_size, unsigned int database_flags)
    : KeyValueStorageLMSQLite(KeyValueStorageOptions{path, table_name, 0, database_size, database_flags})
{
}

KeyValueStorageLMSQLite::KeyValueStorageLMSQLite(const KeyValueStorageOptions& options)
    : options_(options),
      path_(options.path),
      table_name_(options.table_name),
      database_size_(options.database_size),
      database_flags_(options.database_flags)
{
    if (database_flags_ & DatabaseFlagAsyncWrite) {
        executor_ = std::make_shared<KeyValueStorageExecutor>();
    }
    // Should this throw, the members unwind: the executor stops and joins
    // its (idle) worker, and the SQLite store closes.
    Open(executor_ != nullptr);
}

bool KeyValueStorageLMSQLite::Open(bool may_wait)
{
    try {
        sqlite_ = std::make_shared<KeyValueStorageSQLite>(options_);
        // The SQLite store may choose its own default size.
        database_size_ = sqlite_->GetDatabaseSize();
        BatchReadOnOpen();
        file_read_ = true;
        file_untouched_ = records_.empty();
        return true;
    } catch (const std::exception& error) {
        // A damaged file is for the caller to deal with; a file that cannot
        // be had now (full storage, a failing disk, a folder or a dangling
        // link at its path) is no reason not to start, as long as it holds
        // nothing of its own. One that may hold the reader's records is
        // never shadowed by a store started without them: its caller hears
        // of it, and tries again or gives up the start.
        sqlite_.reset();
        if (!may_wait || Classify(error) != Failure::Transient || FileMayHoldRecords()) {
            throw;
        }
        core::Logger::Log(2, kTag,
                          "Table %s of %s cannot be opened (%s); starting from memory, the file is tried again "
                          "shortly, with the next change and at close",
                          table_name_.c_str(), path_.c_str(), error.what());
        records_.clear();
        image_owed_ = true;
        file_untouched_ = true;
        failing_ = true;
        failure_ = std::current_exception();
        NoteOutcome();
        return false;
    }
}

bool KeyValueStorageLMSQLite::FileMayHoldRecords() const
{
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        // Nothing there, or a link to nothing; anything else may hide a file.
        return errno != ENOENT && errno != ENOTDIR;
    }
    if (!S_ISREG(status.st_mode) || status.st_size == 0) {
        return false;
    }
    try {
        // The open has waited out a lock already; a file locked still may
        // hold anything.
        KeyValueStorageOptions at_once = options_;
        at_once.busy_timeout_ms = 0;
        return KeyValueStorageSQLite::HoldsRecords(at_once);
    } catch (const std::exception&) {
        // It cannot be read now either: it may hold anything.
        return true;
    }
}

bool KeyValueStorageLMSQLite::OwesWrites()
{
    if (!executor_) {
        return false;
    }
    // A mark behind every change posted so far: once the worker reaches it,
    // each of them has been tried.
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> tried = reached->get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        executor_->Post([reached] { reached->set_value(); });
    }
    try {
        tried.get();
    } catch (const std::future_error&) {
        // The worker has stopped: what it left is what it owes.
    }
    return owes_;
}

KeyValueStorageLMSQLite::~KeyValueStorageLMSQLite()
{
    try {
        if (InTransaction()) {
            EndTransaction();
        }
    } catch (const std::exception& e) {
        core::Logger::Log(2, kTag, "Ending the batch of table %s at close failed: %s", table_name_.c_str(), e.what());
    }

    if (executor_) {
        // Drops a timed try too: nothing of the worker outlives this.
        executor_->Stop();
        const bool written = CloseTries();
        // No other store may wake this one any more; should it have
        // written, the others may try again.
        NoteOutcome(true);
        if (!written) {
            // The log and the listener name the same writes as lost: the
            // file is read once for both.
            std::vector<IdKeyValue> owed = OwedRecordWrites();
            const Records held = RecordsTheFileHolds(owed);
            const std::string unwritten = Unwritten(held);
            if (!unwritten.empty()) {
                core::Logger::Log(2, kTag, "%s", unwritten.c_str());
            }
            TellOwed(true, FailureText(failure_), std::move(owed), &held);
            // A batch kept for another try would be tried again as the
            // SQLite store closes, for nothing.
            if (sqlite_) {
                sqlite_->AbandonTransaction();
            }
        }
    } else {
        // The two steps are tried separately: records in memory are still
        // worth writing when the deletes could not be applied.
        try {
            BatchDeleteOnClose(true);
        } catch (const std::exception& e) {
            core::Logger::Log(2, kTag, "Applying deletes to table %s at close failed: %s", table_name_.c_str(),
                              e.what());
        }
        const std::size_t ids = records_.size();
        try {
            BatchWriteOnClose(true);
        } catch (const std::exception& e) {
            core::Logger::Log(2, kTag, "Writing back the records of %zu ids to table %s at close failed: %s", ids,
                              table_name_.c_str(), e.what());
        }
    }

    executor_.reset();
    sqlite_.reset();
    pending_deletes_.clear();
    records_.clear();
}

void KeyValueStorageLMSQLite::SetOwedWritesListener(OwedWritesListener listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    owed_listener_ = std::move(listener);
}

void KeyValueStorageLMSQLite::SetCloseLooks(int looks, std::function<void()> pause)
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_looks_ = looks;
    close_pause_ = std::move(pause);
}

bool KeyValueStorageLMSQLite::CloseTries()
{
    // What a passing cause held back; a fault of the storage that may be
    // over a moment later gets the looks an open gives a failing file.
    for (int look = 1;; ++look) {
        if (unwritten_.empty() && !image_owed_) {
            return true;
        }
        if (CatchUp()) {
            return true;
        }
        if (look >= close_looks_ || !MayPassSoon(failure_)) {
            return false;
        }
        core::Logger::Log(3, kTag, "Table %s of %s still owes writes at close; trying again after a pause",
                          table_name_.c_str(), path_.c_str());
        if (close_pause_) {
            close_pause_();
        }
    }
}

std::string KeyValueStorageLMSQLite::Unwritten(const Records& held) const
{
    if (image_owed_) {
        std::size_t records = 0;
        for (const auto& id : records_) {
            records += id.second.size();
        }
        return "The records in memory (" + std::to_string(records) + " of " + std::to_string(records_.size()) +
               " ids), with every change since the file last took them, could not be written to table " +
               table_name_ + " of " + path_ + " and are lost";
    }
    // The keys written, as many as a line holds; deletes and batch bounds
    // are counted.
    constexpr std::size_t kNamed = 16;
    std::string writes;
    std::size_t named = 0;
    std::size_t others = 0;
    for (const Change& change : unwritten_) {
        if (change.apply || change.outcome) {
            ++others;
        } else if (held.count(std::make_pair(static_cast<int>(change.record.id), change.record.key)) != 0) {
            continue;
        } else if (named++ < kNamed) {
            writes += (writes.empty() ? "" : ", ") + std::to_string(change.record.id) + "/" + change.record.key;
        }
    }
    if (named + others == 0) {
        return std::string();
    }
    std::string line = std::to_string(named + others) + " changes to table " + table_name_ + " of " + path_ +
                       " could not be written and are lost:";
    if (named > 0) {
        line += " writes of " + writes + (named > kNamed ? " and " + std::to_string(named - kNamed) + " more" : "");
    }
    if (others > 0) {
        line += std::string(named > 0 ? "; " : " ") + std::to_string(others) +
                " other changes (deletes, batch bounds)";
    }
    return line;
}

bool KeyValueStorageLMSQLite::WriteBehind() const
{
    return (GetDatabaseFlags() & DatabaseFlagAsyncWrite) != 0;
}

bool KeyValueStorageLMSQLite::SetValue(const IdKeyValue& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_[record.id][record.key] = record.value;
    PostWrite(record);
    return true;
}

void KeyValueStorageLMSQLite::SetValue(const int& id, const std::string& key, const std::string& value)
{
    SetValue(IdKeyValue{id, key, value});
}

void KeyValueStorageLMSQLite::SetValue(const int& id, const std::string& key, const int& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMSQLite::SetValue(const int& id, const std::string& key, const long long& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMSQLite::SetValue(const int& id, const std::string& key, const bool& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMSQLite::SetValue(const int& id, const std::string& key, const float& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMSQLite::GetValues(std::vector<std::pair<int, std::string>> keys,
                                        std::map<std::pair<int, std::string>, std::string>& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& pair : keys) {
        const auto id = records_.find(pair.first);
        if (id == records_.end()) {
            continue;
        }
        const auto value = id->second.find(pair.second);
        if (value != id->second.end()) {
            out[std::move(pair)] = value->second;
        }
    }
}

void KeyValueStorageLMSQLite::GetValue(const int& id, const std::string& key, std::string* out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto records = records_.find(id);
    if (records == records_.end()) {
        return;
    }
    const auto value = records->second.find(key);
    if (value != records->second.end() && out) {
        *out = value->second;
    }
}

void KeyValueStorageLMSQLite::GetValue(const int& id, const std::string& key, int* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

void KeyValueStorageLMSQLite::GetValue(const int& id, const std::string& key, long long* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

void KeyValueStorageLMSQLite::GetValue(const int& id, const std::string& key, bool* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

void KeyValueStorageLMSQLite::GetValue(const int& id, const std::string& key, float* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

RecordsById KeyValueStorageLMSQLite::GetRecordsById(const int& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    RecordsById result;
    const auto records = records_.find(id);
    if (records != records_.end()) {
        result.emplace(id, records->second);
    }
    return result;
}

RecordsById KeyValueStorageLMSQLite::GetRecordsByIdKeyPrefix(const int& id, const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    RecordsById result;
    const auto records = records_.find(id);
    if (records == records_.end()) {
        return result;
    }
    for (const auto& record : records->second) {
        if (record.first.compare(0, prefix.size(), prefix) == 0) {
            result[id].emplace(record.first, record.second);
        }
    }
    return result;
}

bool KeyValueStorageLMSQLite::HasId(const int& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.count(id) != 0;
}

std::set<int> KeyValueStorageLMSQLite::Ids()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<int> ids;
    for (const auto& records : records_) {
        ids.insert(records.first);
    }
    return ids;
}

int KeyValueStorageLMSQLite::NewId()
{
    const std::set<int> ids = Ids();
    if (ids.empty()) {
        return 0;
    }
    const int largest = *ids.rbegin();
    // Nothing is left above INT_MAX; -1 rather than a wrapped-around id.
    return largest == INT_MAX ? -1 : largest + 1;
}

bool KeyValueStorageLMSQLite::DeleteRecord(int id, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The table is asked even when memory does not hold the record.
    Post([id, key](KeyValueStorageSQLite& sqlite) { sqlite.DeleteRecordOrThrow(id, key); });

    const auto records = records_.find(id);
    if (records == records_.end() || records->second.erase(key) == 0) {
        return false;
    }
    if (records->second.empty()) {
        records_.erase(records);
    }
    if (!WriteBehind()) {
        PendingDelete& pending = pending_deletes_[id];
        if (!pending.whole_id) {
            pending.keys.insert(key);
        }
    }
    return true;
}

bool KeyValueStorageLMSQLite::DeleteRecordsById(const int& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int deleted_id = id;
    Post([deleted_id](KeyValueStorageSQLite& sqlite) { sqlite.DeleteRecordsByIdOrThrow(deleted_id); });

    if (records_.erase(id) == 0) {
        return false;
    }
    if (!WriteBehind()) {
        PendingDelete& pending = pending_deletes_[id];
        pending.whole_id = true;
        pending.keys.clear();
    }
    return true;
}

bool KeyValueStorageLMSQLite::DeleteAllRecords()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!WriteBehind()) {
        for (const auto& records : records_) {
            PendingDelete& pending = pending_deletes_[records.first];
            if (pending.whole_id) {
                continue;
            }
            for (const auto& record : records.second) {
                pending.keys.insert(record.first);
            }
        }
    }
    records_.clear();
    Post([](KeyValueStorageSQLite& sqlite) { sqlite.DeleteAllRecordsOrThrow(); });
    return true;
}

int KeyValueStorageLMSQLite::GetDatabaseType() const
{
    return DatabaseTypeLMSQLite;
}

// The settings are kept here rather than asked of the SQLite store: the
// worker may put a fresh one in its place at any moment.
unsigned int KeyValueStorageLMSQLite::GetDatabaseFlags() const
{
    return database_flags_;
}

unsigned long KeyValueStorageLMSQLite::GetDatabaseSize() const
{
    return database_size_;
}

std::string KeyValueStorageLMSQLite::GetDatabasePath() const
{
    return path_;
}

std::string KeyValueStorageLMSQLite::GetPath()
{
    return path_;
}

std::string KeyValueStorageLMSQLite::GetDatabaseTableName() const
{
    return table_name_;
}

std::string KeyValueStorageLMSQLite::GetTableName()
{
    return table_name_;
}

void KeyValueStorageLMSQLite::BatchReadOnOpen()
{
    sqlite_->GetAllValues(records_);
}

bool KeyValueStorageLMSQLite::BatchDeleteOnClose(bool clear)
{
    sqlite_->BeginTransaction();
    for (const auto& pending : pending_deletes_) {
        if (pending.second.whole_id) {
            sqlite_->DeleteRecordsById(pending.first);
            continue;
        }
        for (const auto& key : pending.second.keys) {
            sqlite_->DeleteRecord(pending.first, key);
        }
    }
    if (clear) {
        pending_deletes_.clear();
    }
    return sqlite_->EndTransaction();
}

bool KeyValueStorageLMSQLite::BatchWriteOnClose(bool clear)
{
    sqlite_->BeginTransaction();
    for (const auto& records : records_) {
        for (const auto& record : records.second) {
            sqlite_->SetValue(records.first, record.first, record.second);
        }
    }
    if (clear) {
        records_.clear();
    }
    return sqlite_->EndTransaction();
}

} // namespace db
} // namespace pndk
