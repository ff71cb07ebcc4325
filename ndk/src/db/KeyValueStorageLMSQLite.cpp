#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "KeyValueText.h"
#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <climits>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";
const char kTaskFailedTag[] = "KeyValueStorageExecutor task failed due to exception: ";

enum class Failure {
    Refused,   // the database will not take this change: dropped
    Transient, // the file is locked, full or failing for now: tried again
    FileLost,  // the file is damaged or was moved away: replaced
};

Failure Classify(const std::exception& error)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (sqlite == nullptr) {
        return Failure::Refused;
    }
    switch (sqlite->getErrorCode() & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Failure::FileLost;
    case SQLITE_READONLY:
        // Another process kept the file aside under a new name: this
        // connection still holds the old one, which SQLite no longer writes.
        return sqlite->getExtendedErrorCode() == SQLITE_READONLY_DBMOVED ? Failure::FileLost : Failure::Transient;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
        return Failure::Transient;
    default:
        return Failure::Refused;
    }
}

} // namespace

KeyValueStorageLMSQLite::KeyValueStorageLMSQLite(const std::string& path, const std::string& table_name,
                                                 unsigned long database_size, unsigned int database_flags)
    : KeyValueStorageLMSQLite(KeyValueStorageOptions{path, table_name, 0, database_size, database_flags})
{
}

KeyValueStorageLMSQLite::KeyValueStorageLMSQLite(const KeyValueStorageOptions& options)
    : path_(options.path),
      table_name_(options.table_name),
      database_size_(options.database_size),
      database_flags_(options.database_flags),
      sqlite_(std::make_shared<KeyValueStorageSQLite>(options))
{
    // The SQLite store may choose its own default size.
    database_size_ = sqlite_->GetDatabaseSize();
    if (database_flags_ & DatabaseFlagAsyncWrite) {
        executor_ = std::make_shared<KeyValueStorageExecutor>();
    }
    // Should this throw, the members unwind: the executor stops and joins
    // its (idle) worker, and the SQLite store closes.
    BatchReadOnOpen();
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
        executor_->Stop();
        // A last try for what a passing cause held back; the worker is gone.
        if ((!unwritten_.empty() || image_owed_) && !CatchUp()) {
            core::Logger::Log(2, kTag, "%zu changes to table %s of %s could not be written and are lost",
                              unwritten_.size(), table_name_.c_str(), path_.c_str());
            // A batch kept for another try would be tried again as the
            // SQLite store closes, for nothing.
            sqlite_->AbandonTransaction();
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

bool KeyValueStorageLMSQLite::WriteBehind() const
{
    return (GetDatabaseFlags() & DatabaseFlagAsyncWrite) != 0;
}

void KeyValueStorageLMSQLite::Post(Step apply)
{
    if (!executor_) {
        return;
    }
    if (gathering_) {
        gathered_.push_back(std::move(apply));
        return;
    }
    Change change{++posted_, std::move(apply), nullptr};
    executor_->Post([this, change = std::move(change)]() mutable { Apply(std::move(change)); });
}

void KeyValueStorageLMSQLite::SetFileReplacer(FileReplacer replacer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replacer_ = std::move(replacer);
}

void KeyValueStorageLMSQLite::Settle(Change& change, std::exception_ptr failure)
{
    if (!change.outcome) {
        return;
    }
    if (failure) {
        change.outcome->set_exception(failure);
    } else {
        change.outcome->set_value();
    }
    change.outcome.reset();
}

void KeyValueStorageLMSQLite::Apply(Change change)
{
    if (change.sequence <= written_through_) {
        // In the table already, through an image of memory.
        Settle(change, nullptr);
        return;
    }
    const std::uint64_t sequence = change.sequence;
    const bool transaction = change.outcome != nullptr;
    unwritten_.push_back(std::move(change));
    if (CatchUp() || !transaction || unwritten_.empty() || unwritten_.back().sequence != sequence) {
        return;
    }
    // Earlier changes wait for a cause that may pass. A Transaction does not
    // wait behind them: its caller hears of it now and puts memory back.
    Change waiting = std::move(unwritten_.back());
    unwritten_.pop_back();
    Settle(waiting, failure_ ? failure_
                             : std::make_exception_ptr(std::runtime_error(
                                   "earlier changes to table " + table_name_ + " are not written yet")));
}

bool KeyValueStorageLMSQLite::CatchUp()
{
    // Each file replacement is tried twice at most per call, so a replacer
    // that hands back another damaged file cannot keep the worker here.
    int replacements = 0;
    for (;;) {
        bool writing_image = false;
        try {
            if (image_owed_) {
                writing_image = true;
                if (!WriteImage()) {
                    failure_ = nullptr;
                    return false;
                }
                writing_image = false;
            }
            while (!unwritten_.empty()) {
                Change& next = unwritten_.front();
                if (next.sequence > written_through_) {
                    next.apply(*sqlite_);
                }
                Change done = std::move(next);
                unwritten_.pop_front();
                Settle(done, nullptr);
            }
            if (failing_) {
                failing_ = false;
                failure_ = nullptr;
                core::Logger::Log(3, kTag, "Table %s of %s is written again", table_name_.c_str(), path_.c_str());
            }
            return true;
        } catch (const std::exception& e) {
            const Failure failure = Classify(e);
            if (failure == Failure::FileLost && replacements < 2) {
                ++replacements;
                if (ReplaceFile(e.what())) {
                    continue;
                }
            }
            if (!writing_image && (failure == Failure::Refused || unwritten_.front().outcome)) {
                // A refused change is dropped whole, a batch with all it
                // queued. A Transaction is never kept for a later try,
                // whatever the cause: its caller hears it and undoes it.
                Change dropped = std::move(unwritten_.front());
                unwritten_.pop_front();
                sqlite_->AbandonTransaction();
                if (dropped.outcome) {
                    Settle(dropped, std::current_exception());
                } else {
                    // The database's text is printed as it is, never used as a format.
                    core::Logger::Log(2, kTaskFailedTag, "%s", e.what());
                }
                continue;
            }
            failure_ = std::current_exception();
            if (!failing_) {
                failing_ = true;
                core::Logger::Log(2, kTag,
                                  "Writing to table %s of %s failed (%s); %zu changes stay queued and are tried "
                                  "again with the next change and at close",
                                  table_name_.c_str(), path_.c_str(), e.what(), unwritten_.size());
            }
            return false;
        }
    }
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

bool KeyValueStorageLMSQLite::BeginTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_transaction_) {
        return false;
    }
    in_transaction_ = true;
    Post([](KeyValueStorageSQLite& sqlite) { sqlite.BeginTransaction(); });
    return true;
}

bool KeyValueStorageLMSQLite::InTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return in_transaction_;
}

bool KeyValueStorageLMSQLite::EndTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_transaction_) {
        return false;
    }
    if (gathering_) {
        // A Transaction's batch is ended by the Transaction alone.
        return false;
    }
    in_transaction_ = false;
    // A batch the table cannot take for now stays queued whole.
    Post([](KeyValueStorageSQLite& sqlite) { sqlite.EndTransactionOrKeepBatch(); });
    return true;
}

bool KeyValueStorageLMSQLite::SetValue(const IdKeyValue& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_[record.id][record.key] = record.value;
    Post([record](KeyValueStorageSQLite& sqlite) { sqlite.SetValue(record); });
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

bool KeyValueStorageLMSQLite::Transaction(std::function<bool()> work)
{
    if (!work) {
        return false;
    }
    // What memory held before, to put back when the table does not take the
    // changes: memory and file must never tell two stories afterwards.
    RecordsById records_before;
    std::unordered_map<int, PendingDelete> pending_before;
    bool nested = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (in_transaction_) {
            nested = true;
        } else {
            records_before = records_;
            pending_before = pending_deletes_;
            in_transaction_ = true;
            gathering_ = true;
        }
    }
    if (nested) {
        // The open batch is the unit; whoever opened it ends it.
        return work();
    }

    bool done = false;
    try {
        done = work();
    } catch (...) {
        Undo(std::move(records_before), std::move(pending_before));
        throw;
    }
    if (!done) {
        Undo(std::move(records_before), std::move(pending_before));
        return false;
    }

    // The steps reach the worker as one change, after everything queued
    // before them; its outcome comes back here.
    std::future<void> written;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        in_transaction_ = false;
        gathering_ = false;
        std::vector<Step> steps;
        steps.swap(gathered_);
        if (!executor_ || steps.empty()) {
            return true;
        }
        auto outcome = std::make_shared<std::promise<void>>();
        written = outcome->get_future();
        Change change{++posted_,
                      [steps = std::move(steps)](KeyValueStorageSQLite& sqlite) {
                          sqlite.BeginTransaction();
                          for (const Step& step : steps) {
                              step(sqlite);
                          }
                          // Closes the batch also when it fails.
                          sqlite.EndTransaction();
                      },
                      std::move(outcome)};
        executor_->Post([this, change = std::move(change)]() mutable { Apply(std::move(change)); });
    }
    try {
        written.get();
    } catch (const std::exception& error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_ = std::move(records_before);
            pending_deletes_ = std::move(pending_before);
        }
        core::Logger::Log(2, kTag, "Changes to table %s were not written and are undone: %s", table_name_.c_str(),
                          error.what());
        throw;
    }
    return true;
}

void KeyValueStorageLMSQLite::Undo(RecordsById records, std::unordered_map<int, PendingDelete> pending_deletes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_ = std::move(records);
    pending_deletes_ = std::move(pending_deletes);
    in_transaction_ = false;
    gathering_ = false;
    gathered_.clear();
}

} // namespace db
} // namespace pndk
