#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <cstdint>
#include <deque>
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
//
// Write-behind failures: a change the database refuses for itself (a
// constraint, a value too big) is logged at level 2 and dropped; one that
// fails for a cause that may pass (the file locked past the busy time-out,
// a full disk, an I/O error) stays queued with every change after it, is
// logged at level 2 once, and is tried again with the next change and at
// close; what is still unwritten then is logged at level 2 as lost. A
// statement that finds the file damaged or moved away hands it to the file
// replacer (when one is set) and, once that gave a fresh table, every
// record held in memory is written into it in one SQL transaction.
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

    // Not offered by this store: returns false without calling `work`.
    bool Transaction(std::function<bool()> work);

    // Given the failure's text, keeps the damaged or moved file aside as it
    // sees fit and returns a store on a fresh table in its place, or null
    // (or throws) to leave the file as it is. Runs on the worker thread.
    using FileReplacer = std::function<std::shared_ptr<KeyValueStorageSQLite>(const std::string& failure)>;
    // Write-behind only; set it before the first change. Any thread.
    void SetFileReplacer(FileReplacer replacer);

private:
    // What a write-back close deletes for one id: the whole id, or keys.
    struct PendingDelete {
        bool whole_id = false;
        std::set<std::string> keys;
    };

    // One change as the worker applies it to the table.
    struct Change {
        std::uint64_t sequence;
        std::function<void(KeyValueStorageSQLite&)> apply;
    };

    bool WriteBehind() const;
    // Queues `apply` for the worker; the caller holds mutex_.
    void Post(std::function<void(KeyValueStorageSQLite&)> apply);
    // Worker side (and the destructor once the worker stopped).
    void Apply(Change change);
    bool CatchUp();
    bool WriteImage();
    bool ReplaceFile(const std::string& failure);

    const std::string path_;
    const std::string table_name_;
    unsigned long database_size_;
    const unsigned int database_flags_;

    RecordsById records_;
    std::unordered_map<int, PendingDelete> pending_deletes_;
    bool in_transaction_ = false;
    std::shared_ptr<KeyValueStorageSQLite> sqlite_;
    std::shared_ptr<KeyValueStorageExecutor> executor_;
    std::mutex mutex_;
    // Under mutex_: the number of the last change posted, and the replacer.
    std::uint64_t posted_ = 0;
    FileReplacer replacer_;
    // The worker's alone: changes not yet in the table, in order; changes up
    // to `written_through_` are in it already through a written image; an
    // image owed to a fresh table; whether a failure was logged.
    std::deque<Change> unwritten_;
    std::uint64_t written_through_ = 0;
    bool image_owed_ = false;
    bool failing_ = false;
};

} // namespace db
} // namespace pndk
