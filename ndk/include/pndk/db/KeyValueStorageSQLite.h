#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pndk {
namespace db {

class ORMStorage;

// Records kept as rows of one SQLite table ("ID", "Key", "Value", primary
// key Key then ID) over one connection held for the store's life. A table
// found with another layout is dropped and created again, empty. A statement
// waits up to the options' busy time-out for a lock another connection holds.
//
// Between BeginTransaction and EndTransaction writes and deletes are queued
// in memory, in call order, and reads do not see them; EndTransaction applies
// the whole batch in one SQL transaction (writes in multi-row REPLACE
// statements of at most 300 rows), so the file holds all of it or none of
// it, also after a crash. A batch that fails is rolled back and tried once
// more; when that fails too, EndTransaction closes the batch, leaves the
// table as it was before the batch and throws. Other database errors of
// writes and reads reach the caller as exceptions derived from
// std::exception.
// One thread at a time.
class KeyValueStorageSQLite : public KeyValueStorage {
public:
    KeyValueStorageSQLite(const std::string& path, const std::string& table_name, unsigned long database_size,
                          unsigned int database_flags);
    explicit KeyValueStorageSQLite(const KeyValueStorageOptions& options);
    ~KeyValueStorageSQLite() override;

    KeyValueStorageSQLite(const KeyValueStorageSQLite&) = delete;
    KeyValueStorageSQLite& operator=(const KeyValueStorageSQLite&) = delete;

    bool BeginTransaction() override;
    bool InTransaction() override;
    bool EndTransaction() override;
    // As EndTransaction, but when the batch fails twice it stays open as it
    // was and the exception reaches the caller: for a caller that tries it
    // again later, or gives it up with AbandonTransaction.
    bool EndTransactionOrKeepBatch();
    // Ends the batch without writing anything of it; false when none was
    // open. Also for a store whose file is being given up, where writing
    // would only alter the file kept.
    bool AbandonTransaction();
    // The writes the open batch holds, in call order; none when no batch is
    // open.
    std::vector<IdKeyValue> BatchWrites() const;

    void SetValue(const int& id, const std::string& key, const std::string& value) override;
    void SetValue(const int& id, const std::string& key, const int& value) override;
    void SetValue(const int& id, const std::string& key, const long long& value) override;
    void SetValue(const int& id, const std::string& key, const bool& value) override;
    void SetValue(const int& id, const std::string& key, const float& value) override;

    void GetValues(std::vector<std::pair<int, std::string>> keys,
                   std::map<std::pair<int, std::string>, std::string>& out) override;
    void GetValue(const int& id, const std::string& key, std::string* out) override;
    void GetValue(const int& id, const std::string& key, int* out) override;
    void GetValue(const int& id, const std::string& key, long long* out) override;
    void GetValue(const int& id, const std::string& key, bool* out) override;
    void GetValue(const int& id, const std::string& key, float* out) override;

    RecordsById GetRecordsById(const int& id) override;
    RecordsById GetRecordsByIdKeyPrefix(const int& id, const std::string& prefix) override;
    bool HasId(const int& id) override;
    std::set<int> Ids() override;
    int NewId() override;

    bool DeleteRecord(int id, const std::string& key) override;
    bool DeleteRecordsById(const int& id) override;
    bool DeleteAllRecords() override;

    int GetDatabaseType() const override;
    unsigned int GetDatabaseFlags() const override;
    unsigned long GetDatabaseSize() const override;
    std::string GetDatabasePath() const override;
    std::string GetPath() override;
    std::string GetDatabaseTableName() const override;
    std::string GetTableName() override;

    // Queued while a batch is open, else written at once. Always true.
    bool SetValue(const IdKeyValue& record);

    // The deletes as above (queued while a batch is open), but a database
    // error reaches the caller as the exception (so that it can tell a
    // damaged file from a busy one) instead of false. A missing record or
    // id is no error.
    void DeleteRecordOrThrow(int id, const std::string& key);
    void DeleteRecordsByIdOrThrow(int id);
    void DeleteAllRecordsOrThrow();

    // Adds every row to `out`, replacing entries of the same id and key.
    void GetAllValues(RecordsById& out) const;

    // Whether the file at `options.path` holds `options.table_name` with a
    // layout other than this store's, which opening a store would drop.
    // Changes nothing but the rolling back of a journal a killed writer
    // left; false when there is no such file or table.
    // SQLite's errors (a damaged file) reach the caller as exceptions.
    static bool HoldsForeignTable(const KeyValueStorageOptions& options);
    // Whether the file at `options.path` holds a row of
    // `options.table_name`; false when it has no such table. Opened as
    // HoldsForeignTable opens it; SQLite's errors reach the caller.
    static bool HoldsRecords(const KeyValueStorageOptions& options);

    // Runs `work` inside one SQL transaction, committed when it returns true
    // and rolled back when it returns false or throws (then rethrown).
    // Independent of the batch queue; a batch ended inside `work` becomes
    // part of this transaction.
    bool Transaction(std::function<bool()> work);

private:
    std::string database_path_;
    std::string table_name_;
    unsigned long database_size_;
    unsigned int database_flags_;
    // One change queued by a batch.
    struct BatchStep {
        enum Kind { Write, DeleteRecord, DeleteId, DeleteAll } kind;
        IdKeyValue record; // the id (and key, value) the step concerns
    };

    void ApplyBatch(const std::vector<BatchStep>& batch);
    void WriteRows(const std::vector<BatchStep>& batch, std::size_t first, std::size_t rows);

    std::shared_ptr<ORMStorage> storage_;
    bool in_transaction_ = false;
    std::vector<BatchStep> batch_;
};

} // namespace db
} // namespace pndk
