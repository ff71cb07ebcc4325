#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pndk {
namespace db {

class KeyValueStorageExecutor;
class KeyValueStorageSQLite;

// Every record of one SQLite table held in memory: reads never touch the
// disk and no change waits for it. With DatabaseFlagAsyncWrite each change
// is repeated on the table, in order, by a worker thread (write-behind);
// without it the table is brought up to date when the store is destroyed
// (write-back). Safe to call from several threads; the destructor must be
// the last call.
class KeyValueStorageLMSQLite : public KeyValueStorage {
public:
    KeyValueStorageLMSQLite(const std::string& path, const std::string& table_name, unsigned long database_size,
                            unsigned int database_flags);
    explicit KeyValueStorageLMSQLite(const KeyValueStorageOptions& options);
    ~KeyValueStorageLMSQLite() override;

    KeyValueStorageLMSQLite(const KeyValueStorageLMSQLite&) = delete;
    KeyValueStorageLMSQLite& operator=(const KeyValueStorageLMSQLite&) = delete;

    bool BeginTransaction() override;
    bool InTransaction() override;
    bool EndTransaction() override;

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
    // Byte-exact prefix match.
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

    // The single write path. Always true.
    bool SetValue(const IdKeyValue& record);

    // Merges the table into memory, the table's values winning. Takes no
    // lock: the constructor's step.
    void BatchReadOnOpen();
    // The two write-back steps of the destructor: the recorded deletes, then
    // every record in memory, each as one batch of the SQLite store. They
    // take no lock and must not run while a worker does.
    bool BatchDeleteOnClose(bool clear);
    bool BatchWriteOnClose(bool clear);

    // Runs `work`, whose changes (made through this store) count as one:
    // they reach the table in one SQL transaction, so the file holds all of
    // them or none, also after a crash. Returns when the table has them
    // (write-behind; write-back keeps them for the close, as every change).
    // When `work` returns false or throws, or the table refuses the
    // transaction (a full disk, say), memory and table are left as before
    // `work`: false, the exception of `work`, or the database's exception
    // (logged at level 2) reaches the caller. Changes that other threads
    // make meanwhile share the outcome. Inside an open batch `work` only
    // runs, as part of that batch. Not from the worker thread.
    bool Transaction(std::function<bool()> work);

private:
    // What a write-back close deletes for one id: the whole id, or keys.
    struct PendingDelete {
        bool whole_id = false;
        std::set<std::string> keys;
    };

    bool WriteBehind() const;
    void Post(std::function<void()> task);
    // Puts memory back as it was before a Transaction and drops its batch.
    void Undo(RecordsById records, std::unordered_map<int, PendingDelete> pending_deletes);

    RecordsById records_;
    std::unordered_map<int, PendingDelete> pending_deletes_;
    bool in_transaction_ = false;
    std::shared_ptr<KeyValueStorageSQLite> sqlite_;
    std::shared_ptr<KeyValueStorageExecutor> executor_;
    std::mutex mutex_;
};

} // namespace db
} // namespace pndk
