#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "KeyValueText.h"
#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <climits>
#include <exception>
#include <future>
#include <utility>

namespace pndk {
namespace db {

namespace {
const char kTag[] = "KeyValueStorageLMSQLite";
}

KeyValueStorageLMSQLite::KeyValueStorageLMSQLite(const std::string& path, const std::string& table_name,
                                                 unsigned long database_size, unsigned int database_flags)
    : sqlite_(std::make_shared<KeyValueStorageSQLite>(path, table_name, database_size, database_flags))
{
    if (database_flags & DatabaseFlagAsyncWrite) {
        executor_ = std::make_shared<KeyValueStorageExecutor>();
    }
    // Should this throw, the members unwind: the executor stops and joins
    // its (idle) worker, and the SQLite store closes.
    BatchReadOnOpen();
}

KeyValueStorageLMSQLite::KeyValueStorageLMSQLite(const KeyValueStorageOptions& options)
    : KeyValueStorageLMSQLite(options.path, options.table_name, options.database_size, options.database_flags)
{
}

KeyValueStorageLMSQLite::~KeyValueStorageLMSQLite()
{
    try {
        if (InTransaction()) {
            EndTransaction();
        }
    } catch (const std::exception& e) {
        core::Logger::Log(2, kTag, "Ending the batch of table %s at close failed: %s",
                          sqlite_->GetDatabaseTableName().c_str(), e.what());
    }

    if (executor_) {
        executor_->Stop();
    } else {
        // The two steps are tried separately: records in memory are still
        // worth writing when the deletes could not be applied.
        try {
            BatchDeleteOnClose(true);
        } catch (const std::exception& e) {
            core::Logger::Log(2, kTag, "Applying deletes to table %s at close failed: %s",
                              sqlite_->GetDatabaseTableName().c_str(), e.what());
        }
        const std::size_t ids = records_.size();
        try {
            BatchWriteOnClose(true);
        } catch (const std::exception& e) {
            core::Logger::Log(2, kTag, "Writing back the records of %zu ids to table %s at close failed: %s", ids,
                              sqlite_->GetDatabaseTableName().c_str(), e.what());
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

void KeyValueStorageLMSQLite::Post(std::function<void()> task)
{
    if (executor_) {
        executor_->Post(std::move(task));
    }
}

bool KeyValueStorageLMSQLite::BeginTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_transaction_) {
        return false;
    }
    in_transaction_ = true;
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    Post([sqlite] { sqlite->BeginTransaction(); });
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
    in_transaction_ = false;
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    Post([sqlite] { sqlite->EndTransaction(); });
    return true;
}

bool KeyValueStorageLMSQLite::SetValue(const IdKeyValue& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_[record.id][record.key] = record.value;
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    Post([sqlite, record] { sqlite->SetValue(record); });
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
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    // The table is asked even when memory does not hold the record.
    Post([sqlite, id, key] { sqlite->DeleteRecord(id, key); });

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
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    const int deleted_id = id;
    Post([sqlite, deleted_id] { sqlite->DeleteRecordsById(deleted_id); });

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
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    Post([sqlite] { sqlite->DeleteAllRecords(); });
    return true;
}

int KeyValueStorageLMSQLite::GetDatabaseType() const
{
    return DatabaseTypeLMSQLite;
}

unsigned int KeyValueStorageLMSQLite::GetDatabaseFlags() const
{
    return sqlite_->GetDatabaseFlags();
}

unsigned long KeyValueStorageLMSQLite::GetDatabaseSize() const
{
    return sqlite_->GetDatabaseSize();
}

std::string KeyValueStorageLMSQLite::GetDatabasePath() const
{
    return sqlite_->GetDatabasePath();
}

std::string KeyValueStorageLMSQLite::GetPath()
{
    return sqlite_->GetDatabasePath();
}

std::string KeyValueStorageLMSQLite::GetDatabaseTableName() const
{
    return sqlite_->GetDatabaseTableName();
}

std::string KeyValueStorageLMSQLite::GetTableName()
{
    return sqlite_->GetDatabaseTableName();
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
            KeyValueStorageSQLite* sqlite = sqlite_.get();
            Post([sqlite] { sqlite->BeginTransaction(); });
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
    if (!executor_) {
        std::lock_guard<std::mutex> lock(mutex_);
        in_transaction_ = false;
        return true;
    }

    // The batch end runs on the worker, after everything queued before it;
    // its outcome comes back here.
    auto outcome = std::make_shared<std::promise<void>>();
    std::future<void> written = outcome->get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        in_transaction_ = false;
        KeyValueStorageSQLite* sqlite = sqlite_.get();
        Post([sqlite, outcome] {
            try {
                sqlite->EndTransaction();
                outcome->set_value();
            } catch (...) {
                outcome->set_exception(std::current_exception());
            }
        });
    }
    try {
        written.get();
    } catch (const std::exception& error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_ = std::move(records_before);
            pending_deletes_ = std::move(pending_before);
        }
        core::Logger::Log(2, kTag, "Changes to table %s were not written and are undone: %s",
                          sqlite_->GetDatabaseTableName().c_str(), error.what());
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
    KeyValueStorageSQLite* sqlite = sqlite_.get();
    Post([sqlite] { sqlite->AbandonTransaction(); });
}

} // namespace db
} // namespace pndk
