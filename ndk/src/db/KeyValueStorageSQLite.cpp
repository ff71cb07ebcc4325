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
    : KeyValueStorageSQLite(KeyValueStorageOptions{path, table_name, 0, database_size, database_flags})
{
}

KeyValueStorageSQLite::KeyValueStorageSQLite(const KeyValueStorageOptions& options)
    : database_path_(options.path),
      table_name_(options.table_name),
      database_size_(options.database_size),
      database_flags_(options.database_flags),
      storage_(CreateStorage(options.path, options.table_name))
{
    storage_->SetBusyTimeout(options.busy_timeout_ms);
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
    // batch would only queue every later write behind a batch that keeps
    // failing, and lose all of them at close.
    try {
        return EndTransactionOrKeepBatch();
    } catch (...) {
        AbandonTransaction();
        throw;
    }
}

bool KeyValueStorageSQLite::EndTransactionOrKeepBatch()
{
    if (!in_transaction_) {
        return false;
    }
    if (!batch_.empty()) {
        // Tried once more when it fails: the cause (a lock another
        // connection held a moment) may have passed. Nothing of a failed
        // try stays in the table.
        try {
            ApplyBatch(batch_);
        } catch (const std::exception&) {
            ApplyBatch(batch_);
        }
    }
    in_transaction_ = false;
    batch_.clear();
    return true;
}

bool KeyValueStorageSQLite::AbandonTransaction()
{
    if (!in_transaction_) {
        return false;
    }
    in_transaction_ = false;
    batch_.clear();
    return true;
}

std::vector<IdKeyValue> KeyValueStorageSQLite::BatchWrites() const
{
    std::vector<IdKeyValue> writes;
    for (const BatchStep& step : batch_) {
        if (step.kind == BatchStep::Write) {
            writes.push_back(step.record);
        }
    }
    return writes;
}

void KeyValueStorageSQLite::ApplyBatch(const std::vector<BatchStep>& batch)
{
    // A savepoint is a transaction of its own outside one, and nests inside
    // Transaction(). Either way the batch reaches the file whole or not at
    // all: the journal undoes a half-applied one at the next open.
    SQLite::Database& database = storage_->Database();
    database.exec("SAVEPOINT batch");
    try {
        for (std::size_t step = 0; step < batch.size();) {
            const BatchStep& first = batch[step];
            if (first.kind == BatchStep::Write) {
                std::size_t rows = 1;
                while (rows < kRowsPerStatement && step + rows < batch.size() &&
                       batch[step + rows].kind == BatchStep::Write) {
                    ++rows;
                }
                WriteRows(batch, step, rows);
                step += rows;
                continue;
            }
            const std::string table = storage_->Table();
            if (first.kind == BatchStep::DeleteAll) {
                database.exec("DELETE FROM " + table);
            } else if (first.kind == BatchStep::DeleteId) {
                SQLite::Statement statement(database, "DELETE FROM " + table + " WHERE \"ID\" = ?");
                statement.bind(1, first.record.id);
                statement.exec();
            } else {
                SQLite::Statement statement(database,
                                            "DELETE FROM " + table + " WHERE \"ID\" = ? AND \"Key\" = ?");
                statement.bind(1, first.record.id);
                statement.bindNoCopy(2, first.record.key);
                statement.exec();
            }
            ++step;
        }
        database.exec("RELEASE batch");
    } catch (...) {
        // A failed RELEASE (the disk refused the commit) leaves the
        // savepoint open: undo it and close it, so the connection is clean.
        database.tryExec("ROLLBACK TO batch");
        database.tryExec("RELEASE batch");
        throw;
    }
}

void KeyValueStorageSQLite::WriteRows(const std::vector<BatchStep>& batch, std::size_t first, std::size_t rows)
{
    SQLite::Statement statement(storage_->Database(), ReplaceStatement(storage_->Table(), rows));
    int index = 1;
    for (std::size_t row = first; row < first + rows; ++row) {
        const IdKeyValue& record = batch[row].record;
        statement.bind(index++, record.id);
        statement.bindNoCopy(index++, record.key);
        statement.bindNoCopy(index++, record.value);
    }
    statement.exec();
}

bool KeyValueStorageSQLite::SetValue(const IdKeyValue& record)
{
    if (in_transaction_) {
        batch_.push_back(BatchStep{BatchStep::Write, record});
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
    if (in_transaction_) {
        batch_.push_back(BatchStep{BatchStep::DeleteRecord, IdKeyValue{id, key, std::string()}});
        return;
    }
    SQLite::Statement statement(storage_->Database(),
                                "DELETE FROM " + storage_->Table() + " WHERE \"ID\" = ? AND \"Key\" = ?");
    statement.bind(1, id);
    statement.bindNoCopy(2, key);
    statement.exec();
}

bool KeyValueStorageSQLite::DeleteRecordsById(const int& id)
{
    // Queued even when the table has no row of the id yet: writes of it
    // earlier in this batch are deleted now.
    const bool found = HasId(id);
    if (in_transaction_) {
        DeleteRecordsByIdOrThrow(id);
        return found;
    }
    if (!found) {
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
    if (in_transaction_) {
        batch_.push_back(BatchStep{BatchStep::DeleteId, IdKeyValue{id, std::string(), std::string()}});
        return;
    }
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
    if (in_transaction_) {
        // Nothing queued before it can matter any more.
        batch_.clear();
        batch_.push_back(BatchStep{BatchStep::DeleteAll, IdKeyValue{}});
        return;
    }
    storage_->Database().exec("DELETE FROM " + storage_->Table());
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

bool KeyValueStorageSQLite::HoldsForeignTable(const KeyValueStorageOptions& options)
{
    // Read-write (never created), as the store itself opens it: a journal a
    // killed writer left is rolled back here, which a read-only connection
    // cannot do and fails. The same patience as a store's own connection
    // with a busy file.
    SQLite::Database database(options.path, SQLite::OPEN_READWRITE, options.busy_timeout_ms);
    bool exists = false;
    return !TableHasExpectedLayout(database, options.table_name, exists) && exists;
}

bool KeyValueStorageSQLite::HoldsRecords(const KeyValueStorageOptions& options)
{
    SQLite::Database database(options.path, SQLite::OPEN_READWRITE, options.busy_timeout_ms);
    bool exists = false;
    TableHasExpectedLayout(database, options.table_name, exists);
    if (!exists) {
        return false;
    }
    SQLite::Statement rows(database, "SELECT EXISTS (SELECT 1 FROM " + QuoteIdentifier(options.table_name) + ")");
    return rows.executeStep() && rows.getColumn(0).getInt() != 0;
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
