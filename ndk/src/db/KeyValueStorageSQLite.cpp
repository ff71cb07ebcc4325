#include "pndk/db/KeyValueStorageSQLite.h"

#include "KeyValueText.h"
#include "ORMStorage.h"
#include "pndk/core/Logger.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageSQLite";
constexpr unsigned long kDefaultMmapSize = 0x80000;
// Three bound values per row keeps one statement at 900 parameters, under
// SQLite's historical limit of 999.
constexpr std::size_t kRowsPerStatement = 300;

std::string ReplaceStatement(const std::string& table, std::size_t rows)
{
    std::string sql = "REPLACE INTO " + table + " (\"ID\", \"Key\", \"Value\") VALUES ";
    sql.reserve(sql.size() + rows * 11);
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    }
    return sql;
}

std::string SelectAll(const std::string& table)
{
    return "SELECT \"ID\", \"Key\", \"Value\" FROM " + table;
}

} // namespace

KeyValueStorageSQLite::KeyValueStorageSQLite(const std::string& path, const std::string& table_name,
                                             unsigned long database_size, unsigned int database_flags)
    : database_path_(path),
      table_name_(table_name),
      database_size_(database_size),
      database_flags_(database_flags),
      storage_(CreateStorage(path, table_name))
{
    if (database_flags_ & DatabaseFlagMmap) {
        if (database_size_ == 0) {
            database_size_ = kDefaultMmapSize;
        }
        const unsigned long size = database_size_;
        storage_->SetOpenHook([size](SQLite::Database& database) {
            char pragma[64];
            std::snprintf(pragma, sizeof pragma, "PRAGMA mmap_size = %lu", size);
            const int result = database.tryExec(pragma);
            if (result != SQLite::OK) {
                core::Logger::Log(3, kTag, "Setting '%s' failed with sqlite3 result code #%d", pragma, result);
            }
        });
    }
    storage_->Open();
}

KeyValueStorageSQLite::KeyValueStorageSQLite(const KeyValueStorageOptions& options)
    : KeyValueStorageSQLite(options.path, options.table_name, options.database_size, options.database_flags)
{
}

KeyValueStorageSQLite::~KeyValueStorageSQLite()
{
    if (!in_transaction_) {
        return;
    }
    try {
        EndTransaction();
    } catch (const std::exception& e) {
        core::Logger::Log(2, kTag, "Ending the batch of table %s at close: %s", table_name_.c_str(), e.what());
    } catch (...) {
        core::Logger::Log(2, kTag, "Ending the batch of table %s at close failed", table_name_.c_str());
    }
}

bool KeyValueStorageSQLite::BeginTransaction()
{
    if (in_transaction_) {
        return false;
    }
    in_transaction_ = true;
    return true;
}

bool KeyValueStorageSQLite::InTransaction()
{
    return in_transaction_;
}

bool KeyValueStorageSQLite::EndTransaction()
{
    if (!in_transaction_) {
        return false;
    }
    // The batch ends here whatever the database says: a store left in its
    // batch would only queue every later write behind a chunk that keeps
    // failing, and lose all of them at close.
    in_transaction_ = false;
    std::vector<IdKeyValue> queue;
    queue.swap(queue_);

    std::size_t refused = 0;
    for (std::size_t first = 0; first < queue.size();) {
        const std::size_t rows = std::min(queue.size() - first, kRowsPerStatement);
        const std::string sql = ReplaceStatement(storage_->Table(), rows);
        // Each chunk commits by itself. A failed one is tried once more (the
        // cause may pass), then record by record, so that only what the
        // database refuses is lost.
        if (!WriteRows(sql, queue, first, rows) && !WriteRows(sql, queue, first, rows)) {
            const std::string single_sql = ReplaceStatement(storage_->Table(), 1);
            for (std::size_t row = first; row < first + rows; ++row) {
                try {
                    WriteRowsOrThrow(single_sql, queue, row, 1);
                } catch (const std::exception& e) {
                    ++refused;
                    core::Logger::Log(2, kTag, "Record %d \"%s\" of table %s was refused and is dropped: %s",
                                      queue[row].id, queue[row].key.c_str(), table_name_.c_str(), e.what());
                }
            }
        }
        first += rows;
    }
    if (refused > 0) {
        throw std::runtime_error(std::to_string(refused) + " of " + std::to_string(queue.size()) +
                                 " records of the batch of table " + table_name_ + " were refused");
    }
    return true;
}

void KeyValueStorageSQLite::WriteRowsOrThrow(const std::string& sql, const std::vector<IdKeyValue>& records,
                                             std::size_t first, std::size_t rows)
{
    SQLite::Statement statement(storage_->Database(), sql);
    int index = 1;
    for (std::size_t row = first; row < first + rows; ++row) {
        const IdKeyValue& record = records[row];
        statement.bind(index++, record.id);
        statement.bindNoCopy(index++, record.key);
        statement.bindNoCopy(index++, record.value);
    }
    statement.exec();
}

bool KeyValueStorageSQLite::WriteRows(const std::string& sql, const std::vector<IdKeyValue>& records,
                                      std::size_t first, std::size_t rows)
{
    try {
        WriteRowsOrThrow(sql, records, first, rows);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool KeyValueStorageSQLite::SetValue(const IdKeyValue& record)
{
    if (in_transaction_) {
        queue_.push_back(record);
        return true;
    }
    SQLite::Statement statement(storage_->Database(), ReplaceStatement(storage_->Table(), 1));
    statement.bind(1, record.id);
    statement.bindNoCopy(2, record.key);
    statement.bindNoCopy(3, record.value);
    statement.exec();
    return true;
}

void KeyValueStorageSQLite::SetValue(const int& id, const std::string& key, const std::string& value)
{
    SetValue(IdKeyValue{id, key, value});
}

void KeyValueStorageSQLite::SetValue(const int& id, const std::string& key, const int& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageSQLite::SetValue(const int& id, const std::string& key, const long long& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageSQLite::SetValue(const int& id, const std::string& key, const bool& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageSQLite::SetValue(const int& id, const std::string& key, const float& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageSQLite::GetValues(std::vector<std::pair<int, std::string>> keys,
                                      std::map<std::pair<int, std::string>, std::string>& out)
{
    std::sort(keys.begin(), keys.end());
    SQLite::Statement query(storage_->Database(), SelectAll(storage_->Table()));
    while (query.executeStep()) {
        std::pair<int, std::string> pair(query.getColumn(0).getInt(), query.getColumn(1).getString());
        if (std::binary_search(keys.begin(), keys.end(), pair)) {
            out[std::move(pair)] = query.getColumn(2).getString();
        }
    }
}

void KeyValueStorageSQLite::GetValue(const int& id, const std::string& key, std::string* out)
{
    SQLite::Statement query(storage_->Database(),
                            SelectAll(storage_->Table()) + " WHERE \"Key\" = ? AND \"ID\" = ?");
    query.bindNoCopy(1, key);
    query.bind(2, id);
    if (query.executeStep() && out) {
        *out = query.getColumn(2).getString();
    }
}

void KeyValueStorageSQLite::GetValue(const int& id, const std::string& key, int* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

void KeyValueStorageSQLite::GetValue(const int& id, const std::string& key, long long* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

void KeyValueStorageSQLite::GetValue(const int& id, const std::string& key, bool* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

void KeyValueStorageSQLite::GetValue(const int& id, const std::string& key, float* out)
{
    std::string value;
    GetValue(id, key, &value);
    text::ReadText(value, out);
}

RecordsById KeyValueStorageSQLite::GetRecordsById(const int& id)
{
    RecordsById result;
    SQLite::Statement query(storage_->Database(), SelectAll(storage_->Table()) + " WHERE \"ID\" = ?");
    query.bind(1, id);
    while (query.executeStep()) {
        result[id][query.getColumn(1).getString()] = query.getColumn(2).getString();
    }
    return result;
}

RecordsById KeyValueStorageSQLite::GetRecordsByIdKeyPrefix(const int& id, const std::string& prefix)
{
    // The pattern is bound, not pasted: LIKE still treats "%" and "_" in the
    // prefix as wildcards and ASCII letters without case, but no text of the
    // caller can change the statement.
    RecordsById result;
    SQLite::Statement query(storage_->Database(),
                            SelectAll(storage_->Table()) + " WHERE \"Key\" LIKE ? AND \"ID\" = ?");
    query.bind(1, prefix + "%");
    query.bind(2, id);
    while (query.executeStep()) {
        result[id][query.getColumn(1).getString()] = query.getColumn(2).getString();
    }
    return result;
}

bool KeyValueStorageSQLite::HasId(const int& id)
{
    try {
        SQLite::Statement query(storage_->Database(),
                                "SELECT \"ID\" FROM " + storage_->Table() + " WHERE \"ID\" = ? LIMIT 1");
        query.bind(1, id);
        return query.executeStep();
    } catch (const std::exception&) {
        return false;
    }
}

std::set<int> KeyValueStorageSQLite::Ids()
{
    std::set<int> ids;
    try {
        SQLite::Statement query(storage_->Database(), "SELECT DISTINCT \"ID\" FROM " + storage_->Table());
        while (query.executeStep()) {
            ids.insert(query.getColumn(0).getInt());
        }
    } catch (const std::exception&) {
        return {};
    }
    return ids;
}

int KeyValueStorageSQLite::NewId()
{
    try {
        SQLite::Statement query(storage_->Database(), "SELECT MAX(\"ID\") FROM " + storage_->Table());
        if (query.executeStep() && !query.getColumn(0).isNull()) {
            const long long largest = query.getColumn(0).getInt64();
            // No id is left above INT_MAX; report it as a failure rather than
            // wrap around to an id that may be in use.
            return largest >= INT_MAX ? -1 : static_cast<int>(largest + 1);
        }
    } catch (const std::exception&) {
    }
    try {
        SQLite::Statement query(storage_->Database(), "SELECT \"ID\" FROM " + storage_->Table() + " LIMIT 1");
        if (!query.executeStep()) {
            return 1;
        }
    } catch (const std::exception&) {
    }
    return -1;
}

bool KeyValueStorageSQLite::DeleteRecord(int id, const std::string& key)
{
    try {
        DeleteRecordOrThrow(id, key);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void KeyValueStorageSQLite::DeleteRecordOrThrow(int id, const std::string& key)
{
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const IdKeyValue& record) { return record.id == id && record.key == key; }),
                 queue_.end());
    SQLite::Statement statement(storage_->Database(),
                                "DELETE FROM " + storage_->Table() + " WHERE \"ID\" = ? AND \"Key\" = ?");
    statement.bind(1, id);
    statement.bindNoCopy(2, key);
    statement.exec();
}

bool KeyValueStorageSQLite::DeleteRecordsById(const int& id)
{
    // Queued records of the id are cancelled even when the table has none
    // yet: they were written earlier in this batch and are deleted now.
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(), [&](const IdKeyValue& record) { return record.id == id; }),
        queue_.end());
    if (!HasId(id)) {
        return false;
    }
    try {
        DeleteRecordsByIdOrThrow(id);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void KeyValueStorageSQLite::DeleteRecordsByIdOrThrow(int id)
{
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(), [&](const IdKeyValue& record) { return record.id == id; }),
        queue_.end());
    SQLite::Statement statement(storage_->Database(), "DELETE FROM " + storage_->Table() + " WHERE \"ID\" = ?");
    statement.bind(1, id);
    statement.exec();
}

bool KeyValueStorageSQLite::DeleteAllRecords()
{
    try {
        DeleteAllRecordsOrThrow();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void KeyValueStorageSQLite::DeleteAllRecordsOrThrow()
{
    queue_.clear();
    storage_->Database().exec("DELETE FROM " + storage_->Table());
}

void KeyValueStorageSQLite::AbandonBatch()
{
    in_transaction_ = false;
    queue_.clear();
}

int KeyValueStorageSQLite::GetDatabaseType() const
{
    return DatabaseTypeSQLite;
}

unsigned int KeyValueStorageSQLite::GetDatabaseFlags() const
{
    return database_flags_;
}

unsigned long KeyValueStorageSQLite::GetDatabaseSize() const
{
    return database_size_;
}

std::string KeyValueStorageSQLite::GetDatabasePath() const
{
    return database_path_;
}

std::string KeyValueStorageSQLite::GetPath()
{
    return database_path_;
}

std::string KeyValueStorageSQLite::GetDatabaseTableName() const
{
    return table_name_;
}

std::string KeyValueStorageSQLite::GetTableName()
{
    return table_name_;
}

void KeyValueStorageSQLite::GetAllValues(RecordsById& out) const
{
    // This runs once per open over the whole table, so each column is read
    // once straight from the prepared statement, and the id's map is looked
    // up again only when the id changes: rows come in insertion order, which
    // keeps one record's keys together.
    sqlite3* const handle = storage_->Database().getHandle();
    const std::string sql = SelectAll(storage_->Table());
    sqlite3_stmt* prepared = nullptr;
    const int prepare_result =
        sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size() + 1), &prepared, nullptr);
    if (prepare_result != SQLITE_OK) {
        sqlite3_finalize(prepared);
        throw SQLite::Exception(handle, prepare_result);
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(prepared, sqlite3_finalize);
    sqlite3_stmt* const statement = prepared;
    // The column values are read in place: they stay valid until the next
    // step, and nothing else uses the connection meanwhile.
    const auto text = [statement](int column) {
        // Read as a blob, as a string column would be: the bytes as stored.
        sqlite3_value* const cell = sqlite3_column_value(statement, column);
        const void* bytes = sqlite3_value_blob(cell);
        const int size = sqlite3_value_bytes(cell);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
    };
    std::unordered_map<std::string, std::string>* values = nullptr;
    int current_id = 0;
    std::size_t previous_size = 0;
    for (;;) {
        const int step_result = sqlite3_step(statement);
        if (step_result == SQLITE_DONE) {
            break;
        }
        if (step_result != SQLITE_ROW) {
            throw SQLite::Exception(handle, step_result);
        }
        const int id = sqlite3_column_int(statement, 0);
        if (!values || id != current_id) {
            if (values) {
                previous_size = values->size();
            }
            values = &out[id];
            current_id = id;
            // Records of one store mostly hold the same keys.
            if (values->empty() && previous_size > 0) {
                values->reserve(previous_size);
            }
        }
        std::string key = text(1);
        values->insert_or_assign(std::move(key), text(2));
    }
}

bool KeyValueStorageSQLite::HoldsForeignTable(const std::string& path, const std::string& table_name)
{
    // The same patience as a store's own connection with a busy file.
    SQLite::Database database(path, SQLite::OPEN_READONLY, 5000);
    bool exists = false;
    return !TableHasExpectedLayout(database, table_name, exists) && exists;
}

bool KeyValueStorageSQLite::Transaction(std::function<bool()> work)
{
    SQLite::Database& database = storage_->Database();
    database.exec("BEGIN TRANSACTION");
    bool committed = false;
    try {
        committed = work ? work() : false;
    } catch (...) {
        database.tryExec("ROLLBACK");
        throw;
    }
    try {
        database.exec(committed ? "COMMIT" : "ROLLBACK");
    } catch (...) {
        // A failed COMMIT leaves the transaction open; do not leave it so.
        database.tryExec("ROLLBACK");
        throw;
    }
    return committed;
}

} // namespace db
} // namespace pndk
