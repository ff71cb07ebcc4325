#include "pndk/db/KeyValueStorageLMDB.h"

#include "KeyValueText.h"
#include "pndk/core/Logger.h"
#include "pndk/core/StdStringUtils.h"

#include <lmdb.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "LMDB result != MDB_SUCCESS: ";
constexpr unsigned long kDefaultMapSize = 0x200000;
const char kIdListKey[] = "kvs/ids";

// `call` is the failing call as it is written in this file.
void LogFailure(const char* call, int line, int result)
{
    core::Logger::Log(5, kTag, "%s failed at %s:%d: %s", call, __FILE__, line, mdb_strerror(result));
}

MDB_val View(const std::string& text)
{
    MDB_val value;
    value.mv_size = text.size();
    value.mv_data = const_cast<char*>(text.data());
    return value;
}

// The id a stored key belongs to: its text up to the first "/", read like a
// number of the id list (so a key with no number in front belongs to 0).
int IdOfStoredKey(const std::string& stored_key)
{
    int id = 0;
    text::ReadText(stored_key.substr(0, stored_key.find('/')), &id);
    return id;
}

} // namespace

KeyValueStorageLMDB::KeyValueStorageLMDB(const std::string& path, unsigned long database_size,
                                         unsigned int database_flags)
    : database_path_(path), database_size_(database_size), database_flags_(database_flags)
{
    int result = mdb_env_create(&mdb_env_);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_env_create(&mdb_env_)", __LINE__, result);
        mdb_env_ = nullptr;
        return;
    }
    if (database_size_ == 0) {
        database_size_ = kDefaultMapSize;
    }
    if (database_flags_ & DatabaseFlagReadOnly) {
        mdb_flags_ |= MDB_RDONLY;
    }
    if (database_flags_ & DatabaseFlagNoMetaSync) {
        mdb_flags_ |= MDB_NOMETASYNC;
    }

    result = mdb_env_set_maxreaders(mdb_env_, 1);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_env_set_maxreaders(mdb_env_, 1)", __LINE__, result);
    }
    result = mdb_env_set_mapsize(mdb_env_, database_size_);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_env_set_mapsize(mdb_env_, database_size_)", __LINE__, result);
    }
    result = mdb_env_open(mdb_env_, database_path_.c_str(), mdb_flags_, 0664);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_env_open(mdb_env_, database_path_.c_str(), mdb_flags_, 0664)", __LINE__, result);
        // LMDB allows nothing but closing an environment that failed to
        // open; without one every operation reports failure.
        mdb_env_close(mdb_env_);
        mdb_env_ = nullptr;
    }
}

KeyValueStorageLMDB::KeyValueStorageLMDB(const KeyValueStorageOptions& options)
    : KeyValueStorageLMDB(options.path, options.database_size, options.database_flags)
{
}

KeyValueStorageLMDB::~KeyValueStorageLMDB()
{
    try {
        if (mdb_txn_) {
            EndTransaction();
        }
        SaveIds();
    } catch (const std::exception& e) {
        core::Logger::Log(2, "KeyValueStorageLMDB", "Storing the id list of %s at close failed: %s",
                          database_path_.c_str(), e.what());
    } catch (...) {
        core::Logger::Log(2, "KeyValueStorageLMDB", "Storing the id list of %s at close failed",
                          database_path_.c_str());
    }
    if (mdb_txn_) {
        mdb_txn_abort(mdb_txn_);
        mdb_txn_ = nullptr;
    }
    if (mdb_env_) {
        mdb_env_close(mdb_env_);
        mdb_env_ = nullptr;
    }
}

bool KeyValueStorageLMDB::BeginTransaction()
{
    if (mdb_txn_ || !mdb_env_) {
        return false;
    }
    int result = mdb_txn_begin(mdb_env_, NULL, 0, &mdb_txn_);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_txn_begin(mdb_env_, NULL, 0, &mdb_txn_)", __LINE__, result);
        mdb_txn_ = nullptr;
        return false;
    }
    result = mdb_dbi_open(mdb_txn_, NULL, 0, &mdb_dbi_);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_dbi_open(mdb_txn_, NULL, 0, &mdb_dbi_)", __LINE__, result);
        mdb_txn_abort(mdb_txn_);
        mdb_txn_ = nullptr;
        return false;
    }
    ids_before_batch_ = ids_;
    return true;
}

bool KeyValueStorageLMDB::InTransaction()
{
    return mdb_txn_ != nullptr;
}

bool KeyValueStorageLMDB::EndTransaction()
{
    if (!mdb_txn_) {
        return false;
    }
    // The commit frees the transaction whether it succeeds or not.
    const int result = mdb_txn_commit(mdb_txn_);
    mdb_txn_ = nullptr;
    mdb_dbi_ = 0;
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_txn_commit(mdb_txn_)", __LINE__, result);
        // Nothing of the batch was stored, so neither were its id changes.
        ids_ = ids_before_batch_;
        ids_before_batch_.clear();
        return false;
    }
    ids_before_batch_.clear();
    return true;
}

bool KeyValueStorageLMDB::SetValue(const IdKeyValue& record)
{
    if (!mdb_env_) {
        return false;
    }
    if (database_flags_ & DatabaseFlagIdKeys) {
        // The stored list is read before the set grows, or the list written
        // at close would hold only the ids of this session.
        LoadIdsIfEmpty();
        ids_.insert(record.id);
    }
    return Put(StoredKey(record.id, record.key), record.value);
}

void KeyValueStorageLMDB::SetValue(const int& id, const std::string& key, const std::string& value)
{
    SetValue(IdKeyValue{id, key, value});
}

void KeyValueStorageLMDB::SetValue(const int& id, const std::string& key, const int& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMDB::SetValue(const int& id, const std::string& key, const long long& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMDB::SetValue(const int& id, const std::string& key, const bool& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

void KeyValueStorageLMDB::SetValue(const int& id, const std::string& key, const float& value)
{
    SetValue(IdKeyValue{id, key, text::ToText(value)});
}

bool KeyValueStorageLMDB::GetValue(IdKeyValue& record)
{
    if (!mdb_env_) {
        return false;
    }
    // A read transaction of its own even while a batch is open: reads see
    // committed data only.
    MDB_txn* mdb_txn = nullptr;
    int result = mdb_txn_begin(mdb_env_, NULL, MDB_RDONLY, &mdb_txn);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_txn_begin(mdb_env_, NULL, MDB_RDONLY, &mdb_txn)", __LINE__, result);
        return false;
    }
    MDB_dbi mdb_dbi = 0;
    result = mdb_dbi_open(mdb_txn, NULL, 0, &mdb_dbi);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_dbi_open(mdb_txn, NULL, 0, &mdb_dbi)", __LINE__, result);
        mdb_txn_abort(mdb_txn);
        return false;
    }
    const std::string stored_key = StoredKey(record.id, record.key);
    MDB_val key = View(stored_key);
    MDB_val value{};
    const bool found = mdb_get(mdb_txn, mdb_dbi, &key, &value) == MDB_SUCCESS;
    if (found) {
        record.value.assign(static_cast<const char*>(value.mv_data), value.mv_size);
    }
    mdb_txn_abort(mdb_txn);
    return found;
}

void KeyValueStorageLMDB::GetValues(std::vector<std::pair<int, std::string>> keys,
                                    std::map<std::pair<int, std::string>, std::string>& out)
{
    for (const auto& pair : keys) {
        IdKeyValue record{pair.first, pair.second, std::string()};
        GetValue(record);
        out[pair] = record.value;
    }
}

void KeyValueStorageLMDB::GetValue(const int& id, const std::string& key, std::string* out)
{
    IdKeyValue record{id, key, std::string()};
    GetValue(record);
    if (out) {
        *out = record.value;
    }
}

void KeyValueStorageLMDB::GetValue(const int& id, const std::string& key, int* out)
{
    std::string stored;
    GetValue(id, key, &stored);
    text::ReadText(stored, out);
}

void KeyValueStorageLMDB::GetValue(const int& id, const std::string& key, long long* out)
{
    std::string stored;
    GetValue(id, key, &stored);
    text::ReadText(stored, out);
}

void KeyValueStorageLMDB::GetValue(const int& id, const std::string& key, bool* out)
{
    std::string stored;
    GetValue(id, key, &stored);
    text::ReadText(stored, out);
}

void KeyValueStorageLMDB::GetValue(const int& id, const std::string& key, float* out)
{
    std::string stored;
    GetValue(id, key, &stored);
    text::ReadText(stored, out);
}

RecordsById KeyValueStorageLMDB::GetRecordsById(const int&)
{
    return RecordsById();
}

RecordsById KeyValueStorageLMDB::GetRecordsByIdKeyPrefix(const int&, const std::string&)
{
    return RecordsById();
}

bool KeyValueStorageLMDB::HasId(const int& id)
{
    LoadIdsIfEmpty();
    return ids_.count(id) != 0;
}

std::set<int> KeyValueStorageLMDB::Ids()
{
    LoadIdsIfEmpty();
    return ids_;
}

int KeyValueStorageLMDB::NewId()
{
    LoadIdsIfEmpty();
    if (ids_.empty()) {
        return -1;
    }
    const int largest = *ids_.rbegin();
    // Nothing is left above INT_MAX; -1 rather than a wrapped-around id.
    return largest == INT_MAX ? -1 : largest + 1;
}

bool KeyValueStorageLMDB::DeleteRecord(int id, const std::string& key)
{
    return Erase(StoredKey(id, key));
}

bool KeyValueStorageLMDB::DeleteRecordsById(const int& id)
{
    if (!(database_flags_ & DatabaseFlagIdKeys) || !mdb_env_) {
        return false;
    }
    LoadIdsIfEmpty();
    // Found and deleted in one write transaction (the batch's when one is
    // open, so that keys written by the batch are found too).
    return Write([&](MDB_txn* mdb_txn, unsigned int mdb_dbi) {
        std::vector<std::string> keys;
        KeysOfId(mdb_txn, mdb_dbi, id, false, keys);
        bool deleted = false;
        for (const std::string& stored_key : keys) {
            MDB_val key = View(stored_key);
            const int result = mdb_del(mdb_txn, mdb_dbi, &key, nullptr);
            if (result == MDB_SUCCESS) {
                deleted = true;
            } else if (result != MDB_NOTFOUND) {
                return WriteOutcome{false, false};
            }
        }
        return WriteOutcome{deleted, deleted};
    }, [&] { ids_.erase(id); });
}

bool KeyValueStorageLMDB::DeleteAllRecords()
{
    if (!mdb_env_) {
        return false;
    }
    bool all = true;
    for (int id : Ids()) {
        if (!DeleteRecordsById(id)) {
            all = false;
        }
    }
    return all;
}

int KeyValueStorageLMDB::GetDatabaseType() const
{
    return DatabaseTypeLMDB;
}

unsigned int KeyValueStorageLMDB::GetDatabaseFlags() const
{
    return database_flags_;
}

unsigned long KeyValueStorageLMDB::GetDatabaseSize() const
{
    return database_size_;
}

std::string KeyValueStorageLMDB::GetDatabasePath() const
{
    return database_path_;
}

std::string KeyValueStorageLMDB::GetPath()
{
    return database_path_;
}

std::string KeyValueStorageLMDB::GetDatabaseTableName() const
{
    return std::string();
}

std::string KeyValueStorageLMDB::GetTableName()
{
    return std::string();
}

bool KeyValueStorageLMDB::Erase(const std::string& stored_key)
{
    if (stored_key.empty() || !mdb_env_) {
        return false;
    }
    const bool id_keys = (database_flags_ & DatabaseFlagIdKeys) != 0;
    const int id = id_keys ? IdOfStoredKey(stored_key) : 0;
    if (id_keys) {
        LoadIdsIfEmpty();
    }
    bool id_emptied = false;
    return Write([&](MDB_txn* mdb_txn, unsigned int mdb_dbi) {
        MDB_val key = View(stored_key);
        if (mdb_del(mdb_txn, mdb_dbi, &key, nullptr) != MDB_SUCCESS) {
            return WriteOutcome{false, false};
        }
        // The id stays listed while other keys of it remain.
        std::vector<std::string> remaining;
        id_emptied = id_keys && KeysOfId(mdb_txn, mdb_dbi, id, true, remaining) && remaining.empty();
        return WriteOutcome{true, true};
    }, [&] {
        if (id_emptied) {
            ids_.erase(id);
        }
    });
}

bool KeyValueStorageLMDB::SaveIds()
{
    if (ids_.empty()) {
        return false;
    }
    std::string list;
    for (int id : ids_) {
        if (!list.empty()) {
            list += ',';
        }
        list += text::ToText(id);
    }
    return SetValue(IdKeyValue{0, kIdListKey, list});
}

std::string KeyValueStorageLMDB::StoredKey(int id, const std::string& key) const
{
    if (!(database_flags_ & DatabaseFlagIdKeys)) {
        return key;
    }
    return text::ToText(id) + "/" + key;
}

void KeyValueStorageLMDB::LoadIdsIfEmpty()
{
    if (ids_.empty() && mdb_env_) {
        LoadIds();
    }
}

void KeyValueStorageLMDB::LoadIds()
{
    IdKeyValue list{0, kIdListKey, std::string()};
    if (GetValue(list) && !list.value.empty()) {
        for (const std::string& piece : core::StdStringUtils::Split(list.value, ",")) {
            int id = 0;
            text::ReadText(piece, &id);
            ids_.insert(id);
        }
        return;
    }
    Put(StoredKey(0, kIdListKey), "0");
    ids_.insert(0);
}

bool KeyValueStorageLMDB::Put(const std::string& stored_key, const std::string& value)
{
    return Write([&](MDB_txn* mdb_txn, unsigned int mdb_dbi) {
        MDB_val key = View(stored_key);
        MDB_val data = View(value);
        const bool stored = mdb_put(mdb_txn, mdb_dbi, &key, &data, 0) == MDB_SUCCESS;
        return WriteOutcome{stored, stored};
    }, [] {});
}

bool KeyValueStorageLMDB::Write(const std::function<WriteOutcome(MDB_txn*, unsigned int)>& work,
                                const std::function<void()>& on_stored)
{
    if (!mdb_env_) {
        return false;
    }
    if (mdb_txn_) {
        // Only one write transaction may exist, and LMDB would wait forever
        // for this thread's own batch to end: work inside the batch.
        const WriteOutcome outcome = work(mdb_txn_, mdb_dbi_);
        if (outcome.commit) {
            on_stored();
        }
        return outcome.result;
    }

    MDB_txn* mdb_txn = nullptr;
    int result = mdb_txn_begin(mdb_env_, NULL, 0, &mdb_txn);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_txn_begin(mdb_env_, NULL, 0, &mdb_txn)", __LINE__, result);
        return false;
    }
    MDB_dbi mdb_dbi = 0;
    result = mdb_dbi_open(mdb_txn, NULL, 0, &mdb_dbi);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_dbi_open(mdb_txn, NULL, 0, &mdb_dbi)", __LINE__, result);
        mdb_txn_abort(mdb_txn);
        return false;
    }
    const WriteOutcome outcome = work(mdb_txn, mdb_dbi);
    if (!outcome.commit) {
        mdb_txn_abort(mdb_txn);
        return false;
    }
    result = mdb_txn_commit(mdb_txn);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_txn_commit(mdb_txn)", __LINE__, result);
        return false;
    }
    on_stored();
    return outcome.result;
}

bool KeyValueStorageLMDB::KeysOfId(MDB_txn* mdb_txn, unsigned int mdb_dbi, int id, bool first_only,
                                   std::vector<std::string>& keys)
{
    MDB_cursor* mdb_cursor = nullptr;
    const int result = mdb_cursor_open(mdb_txn, mdb_dbi, &mdb_cursor);
    if (result != MDB_SUCCESS) {
        LogFailure("mdb_cursor_open(mdb_txn, mdb_dbi, &mdb_cursor)", __LINE__, result);
        return false;
    }
    MDB_val key{};
    MDB_val value{};
    for (int step = mdb_cursor_get(mdb_cursor, &key, &value, MDB_FIRST); step == MDB_SUCCESS;
         step = mdb_cursor_get(mdb_cursor, &key, &value, MDB_NEXT)) {
        if (key.mv_size == 0) {
            continue;
        }
        std::string stored_key(static_cast<const char*>(key.mv_data), key.mv_size);
        if (IdOfStoredKey(stored_key) == id) {
            keys.push_back(std::move(stored_key));
            if (first_only) {
                break;
            }
        }
    }
    mdb_cursor_close(mdb_cursor);
    return true;
}

} // namespace db
} // namespace pndk
