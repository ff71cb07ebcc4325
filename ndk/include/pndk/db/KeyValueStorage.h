#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pndk {
namespace db {

// One record: a text value under a caller-chosen id and a key within it.
struct IdKeyValue {
    int32_t id = 0;
    std::string key;
    std::string value;
};

enum DatabaseFlags : unsigned int {
    DatabaseFlagReadOnly = 0x1,
    DatabaseFlagNoMetaSync = 0x2,
    DatabaseFlagIdKeys = 0x8,
    DatabaseFlagAsyncWrite = 0x10,
    DatabaseFlagMmap = 0x20,
};

// Values of GetDatabaseType().
enum DatabaseType : int {
    DatabaseTypeLMDB = 1,
    DatabaseTypeSQLite = 2,
    DatabaseTypeLMSQLite = 3,
};

struct KeyValueStorageOptions {
    std::string path = "./default_database.db";
    std::string table_name;
    int32_t reserved = 0; // read by no store
    unsigned long database_size = 0; // 0: the store's own default
    unsigned int database_flags = DatabaseFlagIdKeys;
    // How long a statement of an SQLite store waits for a lock another
    // connection holds before it fails as busy.
    int busy_timeout_ms = 5000;
};

using RecordsById = std::unordered_map<int, std::unordered_map<std::string, std::string>>;

// A record store addressed by (id, key). Typed values are kept in fixed
// text forms and read back leniently (see KeyValueText.h in the sources).
class KeyValueStorage {
public:
    virtual ~KeyValueStorage();

    virtual bool BeginTransaction() = 0;
    virtual bool InTransaction() = 0;
    virtual bool EndTransaction() = 0;

    virtual void SetValue(const int& id, const std::string& key, const std::string& value) = 0;
    virtual void SetValue(const int& id, const std::string& key, const int& value) = 0;
    virtual void SetValue(const int& id, const std::string& key, const long long& value) = 0;
    virtual void SetValue(const int& id, const std::string& key, const bool& value) = 0;
    virtual void SetValue(const int& id, const std::string& key, const float& value) = 0;

    virtual void GetValues(std::vector<std::pair<int, std::string>> keys,
                           std::map<std::pair<int, std::string>, std::string>& out) = 0;
    virtual void GetValue(const int& id, const std::string& key, std::string* out) = 0;
    virtual void GetValue(const int& id, const std::string& key, int* out) = 0;
    virtual void GetValue(const int& id, const std::string& key, long long* out) = 0;
    virtual void GetValue(const int& id, const std::string& key, bool* out) = 0;
    virtual void GetValue(const int& id, const std::string& key, float* out) = 0;

    virtual RecordsById GetRecordsById(const int& id) = 0;
    virtual RecordsById GetRecordsByIdKeyPrefix(const int& id, const std::string& prefix) = 0;
    virtual bool HasId(const int& id) = 0;
    virtual std::set<int> Ids() = 0;
    virtual int NewId() = 0;

    virtual bool DeleteRecord(int id, const std::string& key) = 0;
    virtual bool DeleteRecordsById(const int& id) = 0;
    virtual bool DeleteAllRecords() = 0;

    virtual int GetDatabaseType() const = 0;
    virtual unsigned int GetDatabaseFlags() const = 0;
    virtual unsigned long GetDatabaseSize() const = 0;
    virtual std::string GetDatabasePath() const = 0;
    virtual std::string GetPath() = 0;
    virtual std::string GetDatabaseTableName() const = 0;
    virtual std::string GetTableName() = 0;
};

} // namespace db
} // namespace pndk
