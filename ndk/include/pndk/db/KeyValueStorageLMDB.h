#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct MDB_env;
struct MDB_txn;

namespace pndk {
namespace db {

// Records kept as key/value pairs in the main database of an LMDB
// environment (a directory that must exist). Under DatabaseFlagIdKeys the
// LMDB key is the id in decimal, "/" and the record key, and the ids in use
// are kept as the record (0, "kvs/ids"), their decimal texts joined by ",";
// without it the LMDB key is the record key alone and ids are not tracked.
//
// A batch is one LMDB write transaction: its writes are not visible to reads
// until EndTransaction commits them. The map never grows beyond its size; a
// write that does not fit fails. Failing LMDB calls are logged at level 5.
// One thread at a time: the environment has a single reader slot, tied to
// the thread that reads first.
class KeyValueStorageLMDB : public KeyValueStorage {
public:
    // `database_size` 0 means 0x200000 bytes.
    KeyValueStorageLMDB(const std::string& path, unsigned long database_size, unsigned int database_flags);
    explicit KeyValueStorageLMDB(const KeyValueStorageOptions& options);
    // Ends an open batch, then stores the id list.
    ~KeyValueStorageLMDB() override;

    KeyValueStorageLMDB(const KeyValueStorageLMDB&) = delete;
    KeyValueStorageLMDB& operator=(const KeyValueStorageLMDB&) = delete;

    bool BeginTransaction() override;
    bool InTransaction() override;
    // False also when the commit failed; the batch's writes are then lost.
    bool EndTransaction() override;

    void SetValue(const int& id, const std::string& key, const std::string& value) override;
    void SetValue(const int& id, const std::string& key, const int& value) override;
    void SetValue(const int& id, const std::string& key, const long long& value) override;
    void SetValue(const int& id, const std::string& key, const bool& value) override;
    void SetValue(const int& id, const std::string& key, const float& value) override;

    // Every requested pair gets an entry, empty text when it has no record.
    void GetValues(std::vector<std::pair<int, std::string>> keys,
                   std::map<std::pair<int, std::string>, std::string>& out) override;
    // A missing record empties `*out`.
    void GetValue(const int& id, const std::string& key, std::string* out) override;
    void GetValue(const int& id, const std::string& key, int* out) override;
    void GetValue(const int& id, const std::string& key, long long* out) override;
    void GetValue(const int& id, const std::string& key, bool* out) override;
    void GetValue(const int& id, const std::string& key, float* out) override;

    // Not supported by this store: always an empty map.
    RecordsById GetRecordsById(const int& id) override;
    RecordsById GetRecordsByIdKeyPrefix(const int& id, const std::string& prefix) override;
    // The id set, loaded from the stored list whenever it is empty; a store
    // without a list starts one holding 0, the id of the list itself.
    bool HasId(const int& id) override;
    std::set<int> Ids() override;
    int NewId() override;

    bool DeleteRecord(int id, const std::string& key) override;
    // Only under DatabaseFlagIdKeys; false when nothing was deleted.
    bool DeleteRecordsById(const int& id) override;
    bool DeleteAllRecords() override;

    int GetDatabaseType() const override;
    unsigned int GetDatabaseFlags() const override;
    unsigned long GetDatabaseSize() const override;
    std::string GetDatabasePath() const override;
    std::string GetPath() override;
    std::string GetDatabaseTableName() const override;
    std::string GetTableName() override;

    // Into the open batch, else in a write transaction of its own. True when
    // the record was stored (inside a batch: until the batch is committed).
    bool SetValue(const IdKeyValue& record);
    // Reads committed data only, also while a batch is open. Leaves
    // `record.value` alone and returns false when there is no record.
    bool GetValue(IdKeyValue& record);

    // Deletes one LMDB key (as formed by the store). False when the key does
    // not exist or the deletion could not be committed. While a batch is
    // open the deletion is part of the batch.
    bool Erase(const std::string& stored_key);
    // Stores the id set as the id list; false when the set is empty.
    bool SaveIds();

private:
    struct WriteOutcome {
        bool result; // what the operation reports once its changes are kept
        bool commit; // false: nothing to keep (the own transaction is aborted)
    };

    std::string StoredKey(int id, const std::string& key) const;
    void LoadIds();
    void LoadIdsIfEmpty();
    bool Put(const std::string& stored_key, const std::string& value);
    // Runs `work` in the open batch or in a write transaction of its own,
    // then `on_stored` once its changes are committed (in a batch: at once).
    bool Write(const std::function<WriteOutcome(MDB_txn*, unsigned int)>& work,
               const std::function<void()>& on_stored);
    // Stored keys that belong to `id`; false when they could not be listed.
    bool KeysOfId(MDB_txn* mdb_txn, unsigned int mdb_dbi, int id, bool first_only, std::vector<std::string>& keys);

    std::string database_path_;
    unsigned long database_size_;
    unsigned int database_flags_;
    unsigned int mdb_flags_ = 0;
    MDB_env* mdb_env_ = nullptr;
    unsigned int mdb_dbi_ = 0;
    MDB_txn* mdb_txn_ = nullptr;
    std::set<int> ids_;
    // The id set as it was when the open batch began, put back when the
    // batch cannot be committed.
    std::set<int> ids_before_batch_;
};

} // namespace db
} // namespace pndk
