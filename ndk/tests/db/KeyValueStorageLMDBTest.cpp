// What the LMDB store keeps in its environment, read and seeded with the
// LMDB C API while no store has the environment open.
#include "DbTestSupport.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMDB.h"

#include <gtest/gtest.h>
#include <lmdb.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace pndk {
namespace db {
namespace {

using testing::TempDir;
using Raw = std::map<std::string, std::string>;

// Opens the environment at `dir` for `work`, failing the test on any error.
void WithEnvironment(const std::string& dir, unsigned int txn_flags,
                     const std::function<void(MDB_txn*, MDB_dbi)>& work)
{
    MDB_env* env = nullptr;
    ASSERT_EQ(mdb_env_create(&env), MDB_SUCCESS);
    const int opened = mdb_env_open(env, dir.c_str(), 0, 0664);
    if (opened != MDB_SUCCESS) {
        mdb_env_close(env);
        FAIL() << mdb_strerror(opened);
    }
    MDB_txn* txn = nullptr;
    MDB_dbi dbi = 0;
    EXPECT_EQ(mdb_txn_begin(env, nullptr, txn_flags, &txn), MDB_SUCCESS);
    if (txn) {
        EXPECT_EQ(mdb_dbi_open(txn, nullptr, 0, &dbi), MDB_SUCCESS);
        work(txn, dbi);
        if (txn_flags & MDB_RDONLY) {
            mdb_txn_abort(txn);
        } else {
            EXPECT_EQ(mdb_txn_commit(txn), MDB_SUCCESS);
        }
    }
    mdb_env_close(env);
}

Raw ReadRaw(const std::string& dir)
{
    Raw raw;
    WithEnvironment(dir, MDB_RDONLY, [&](MDB_txn* txn, MDB_dbi dbi) {
        MDB_cursor* cursor = nullptr;
        ASSERT_EQ(mdb_cursor_open(txn, dbi, &cursor), MDB_SUCCESS);
        MDB_val key{}, value{};
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            raw[std::string(static_cast<const char*>(key.mv_data), key.mv_size)] =
                std::string(static_cast<const char*>(value.mv_data), value.mv_size);
        }
        mdb_cursor_close(cursor);
    });
    return raw;
}

void WriteRaw(const std::string& dir, const Raw& records)
{
    WithEnvironment(dir, 0, [&](MDB_txn* txn, MDB_dbi dbi) {
        for (const auto& record : records) {
            MDB_val key{record.first.size(), const_cast<char*>(record.first.data())};
            MDB_val value{record.second.size(), const_cast<char*>(record.second.data())};
            EXPECT_EQ(mdb_put(txn, dbi, &key, &value, 0), MDB_SUCCESS);
        }
    });
}

// Captures the kit logger's lines printed at `level` while `work` runs.
std::string LogOf(int level, const std::function<void()>& work)
{
    const int before = core::Logger::GetLogLevel();
    core::Logger::SetLogLevel(level);
    ::testing::internal::CaptureStdout();
    work();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    core::Logger::SetLogLevel(before);
    return printed;
}

class KeyValueStorageLMDBTest : public ::testing::Test {
protected:
    std::unique_ptr<KeyValueStorageLMDB> Open(unsigned int flags = DatabaseFlagIdKeys, unsigned long size = 0)
    {
        return std::make_unique<KeyValueStorageLMDB>(dir_.path(), size, flags);
    }
    std::string Text(KeyValueStorageLMDB& store, int id, const std::string& key)
    {
        IdKeyValue record{id, key, "<none>"};
        store.GetValue(record);
        return record.value;
    }

    TempDir dir_;
};

TEST_F(KeyValueStorageLMDBTest, KeyLayoutFollowsTheIdKeyFlag)
{
    struct Case {
        const char* name;
        unsigned int flags;
        std::function<void(KeyValueStorageLMDB&)> work;
        Raw stored;
    };
    const Case cases[] = {
        {"id keys", DatabaseFlagIdKeys,
         [](KeyValueStorageLMDB& s) {
             s.SetValue(7, "a", std::string("x"));
             s.SetValue(-2, "FONT_SIZE", 12);
             s.SetValue(7, "a/b", std::string("with\0nul", 8));
         },
         {{"0/kvs/ids", "-2,0,7"}, {"7/a", "x"}, {"-2/FONT_SIZE", "12"}, {"7/a/b", std::string("with\0nul", 8)}}},
        {"bare keys share one entry across ids", 0,
         [](KeyValueStorageLMDB& s) {
             s.SetValue(7, "a", std::string("x"));
             s.SetValue(8, "a", std::string("y"));
             std::string value;
             s.GetValue(7, "a", &value);
             EXPECT_EQ(value, "y");
             EXPECT_EQ(s.Ids(), std::set<int>{0});
         },
         {{"a", "y"}, {"kvs/ids", "0"}}},
        {"bare keys without reading ids keep no list", 0,
         [](KeyValueStorageLMDB& s) { s.SetValue(7, "a", std::string("x")); }, {{"a", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        {
            auto store = Open(c.flags);
            c.work(*store);
        }
        EXPECT_EQ(ReadRaw(dir_.path()), c.stored);
    }
}

TEST_F(KeyValueStorageLMDBTest, IdListSurvivesReopening)
{
    {
        auto store = Open();
        EXPECT_EQ(store->Ids(), std::set<int>{0});
        EXPECT_EQ(store->NewId(), 1);
        store->SetValue(3, "a", std::string("1"));
        store->SetValue(5, "a", std::string("2"));
    }
    EXPECT_EQ(ReadRaw(dir_.path()).at("0/kvs/ids"), "0,3,5");
    {
        auto store = Open();
        EXPECT_EQ(store->NewId(), 6);
        EXPECT_FALSE(store->HasId(4));
        EXPECT_TRUE(store->HasId(5));
    }
    {
        // Written before the ids were ever asked for: the stored ids stay.
        auto store = Open();
        store->SetValue(9, "a", std::string("3"));
    }
    EXPECT_EQ(ReadRaw(dir_.path()).at("0/kvs/ids"), "0,3,5,9");

    WriteRaw(dir_.path(), {{"0/kvs/ids", "0,0x10,012,junk"}});
    auto store = Open();
    EXPECT_EQ(store->Ids(), (std::set<int>{0, 10, 16}));
    EXPECT_EQ(store->NewId(), 17);
}

TEST_F(KeyValueStorageLMDBTest, DeletingAnIdLeavesLongerIdsAlone)
{
    WriteRaw(dir_.path(), {{"0/kvs/ids", "0,3,30"}, {"3/a", "1"}, {"3/b", "2"}, {"30/a", "3"}, {"13/a", "4"}});
    {
        auto store = Open();
        EXPECT_TRUE(store->GetRecordsById(3).empty());
        EXPECT_TRUE(store->DeleteRecordsById(3));
        EXPECT_FALSE(store->DeleteRecordsById(3));
        EXPECT_EQ(store->Ids(), (std::set<int>{0, 30}));
    }
    EXPECT_EQ(ReadRaw(dir_.path()), (Raw{{"0/kvs/ids", "0,30"}, {"30/a", "3"}, {"13/a", "4"}}));

    {
        auto store = Open();
        EXPECT_TRUE(store->DeleteRecordsById(0));
        EXPECT_FALSE(store->HasId(0));
    }
    EXPECT_EQ(ReadRaw(dir_.path()), (Raw{{"0/kvs/ids", "30"}, {"30/a", "3"}, {"13/a", "4"}}));
}

TEST_F(KeyValueStorageLMDBTest, IdStaysListedUntilItsLastKeyIsDeleted)
{
    {
        auto store = Open();
        store->SetValue(4, "a", std::string("1"));
        store->SetValue(4, "b", std::string("2"));
        store->SetValue(40, "a", std::string("3"));
        EXPECT_TRUE(store->DeleteRecord(4, "a"));
        EXPECT_FALSE(store->DeleteRecord(4, "a"));
        EXPECT_TRUE(store->HasId(4));
    }
    EXPECT_EQ(ReadRaw(dir_.path()).at("0/kvs/ids"), "0,4,40");
    {
        auto store = Open();
        EXPECT_TRUE(store->DeleteRecord(4, "b"));
        EXPECT_FALSE(store->HasId(4));
    }
    EXPECT_EQ(ReadRaw(dir_.path()), (Raw{{"0/kvs/ids", "0,40"}, {"40/a", "3"}}));
}

TEST_F(KeyValueStorageLMDBTest, DeletesWithoutIdKeysAddressTheStoredKey)
{
    WriteRaw(dir_.path(), {{"a", "1"}, {"7/a", "2"}});
    {
        auto store = Open(0);
        EXPECT_FALSE(store->DeleteRecordsById(7));
        EXPECT_TRUE(store->DeleteRecord(7, "a"));
        EXPECT_FALSE(store->DeleteAllRecords());
    }
    EXPECT_EQ(ReadRaw(dir_.path()), (Raw{{"7/a", "2"}, {"kvs/ids", "0"}}));
}

TEST_F(KeyValueStorageLMDBTest, BatchIsInvisibleUntilItsEnd)
{
    auto store = Open();
    store->SetValue(1, "k", std::string("old"));
    store->SetValue(1, "gone", std::string("x"));
    ASSERT_TRUE(store->BeginTransaction());
    store->SetValue(1, "k", std::string("new"));
    EXPECT_TRUE(store->SetValue(IdKeyValue{1, "fresh", "f"}));
    // Deletes join the batch rather than wait for it.
    EXPECT_TRUE(store->DeleteRecord(1, "gone"));
    EXPECT_FALSE(store->DeleteRecord(1, "never"));
    store->SetValue(2, "a", std::string("y"));
    EXPECT_TRUE(store->DeleteRecordsById(2));

    EXPECT_EQ(Text(*store, 1, "k"), "old");
    EXPECT_EQ(Text(*store, 1, "fresh"), "<none>");
    EXPECT_EQ(Text(*store, 1, "gone"), "x");

    ASSERT_TRUE(store->EndTransaction());
    EXPECT_EQ(Text(*store, 1, "k"), "new");
    EXPECT_EQ(Text(*store, 1, "fresh"), "f");
    EXPECT_EQ(Text(*store, 1, "gone"), "<none>");
    EXPECT_EQ(store->Ids(), (std::set<int>{0, 1}));
}

TEST_F(KeyValueStorageLMDBTest, FailedCommitOnATinyMapLosesTheBatch)
{
    constexpr unsigned long kTinyMap = 0x10000;
    const std::string too_big(0x20000, 'v');
    {
        auto store = Open(DatabaseFlagIdKeys, kTinyMap);
        EXPECT_EQ(store->GetDatabaseSize(), kTinyMap);
        store->SetValue(1, "kept", std::string("k"));

        ASSERT_TRUE(store->BeginTransaction());
        EXPECT_TRUE(store->SetValue(IdKeyValue{2, "small", "s"}));
        EXPECT_FALSE(store->SetValue(IdKeyValue{2, "big", too_big}));
        std::string log = LogOf(5, [&] { EXPECT_FALSE(store->EndTransaction()); });
        EXPECT_NE(log.find("LMDB result != MDB_SUCCESS: "), std::string::npos) << log;
        EXPECT_NE(log.find(mdb_strerror(MDB_BAD_TXN)), std::string::npos) << log;
        EXPECT_FALSE(store->InTransaction());

        EXPECT_EQ(Text(*store, 2, "small"), "<none>");
        EXPECT_FALSE(store->HasId(2));
        // Still usable afterwards, in and out of a batch.
        EXPECT_FALSE(store->SetValue(IdKeyValue{3, "big", too_big}));
        EXPECT_TRUE(store->SetValue(IdKeyValue{3, "small", "t"}));
        ASSERT_TRUE(store->BeginTransaction());
        EXPECT_TRUE(store->SetValue(IdKeyValue{4, "small", "u"}));
        EXPECT_TRUE(store->EndTransaction());
    }
    const Raw stored = ReadRaw(dir_.path());
    EXPECT_EQ(stored, (Raw{{"0/kvs/ids", "0,1,3,4"}, {"1/kept", "k"}, {"3/small", "t"}, {"4/small", "u"}}));
}

TEST_F(KeyValueStorageLMDBTest, UnstorableRecordsAreRefused)
{
    struct Case {
        const char* name;
        unsigned int flags;
        IdKeyValue record;
    };
    const Case cases[] = {
        {"key longer than LMDB allows", DatabaseFlagIdKeys, {1, std::string(600, 'k'), "v"}},
        {"empty bare key", 0, {1, "", "v"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = Open(c.flags);
        EXPECT_FALSE(store->SetValue(c.record));
        EXPECT_FALSE(store->Erase(c.flags & DatabaseFlagIdKeys ? "1/" + c.record.key : c.record.key));
        EXPECT_TRUE(store->SetValue(IdKeyValue{1, "ok", "v"}));
        EXPECT_EQ(Text(*store, 1, "ok"), "v");
    }
}

TEST_F(KeyValueStorageLMDBTest, ReadOnlyEnvironmentReadsButDoesNotWrite)
{
    WriteRaw(dir_.path(), {{"0/kvs/ids", "0,1"}, {"1/a", "x"}});
    {
        auto store = Open(DatabaseFlagIdKeys | DatabaseFlagReadOnly | DatabaseFlagNoMetaSync);
        EXPECT_EQ(Text(*store, 1, "a"), "x");
        EXPECT_EQ(store->NewId(), 2);
        EXPECT_FALSE(store->SetValue(IdKeyValue{1, "b", "y"}));
        EXPECT_FALSE(store->DeleteRecord(1, "a"));
        EXPECT_FALSE(store->BeginTransaction());
    }
    EXPECT_EQ(ReadRaw(dir_.path()), (Raw{{"0/kvs/ids", "0,1"}, {"1/a", "x"}}));
}

TEST_F(KeyValueStorageLMDBTest, EveryOperationFailsWithoutAnEnvironment)
{
    const std::string missing = dir_.File("missing");
    EXPECT_EQ(LogOf(2, [&] { KeyValueStorageLMDB quiet(missing, 0, DatabaseFlagIdKeys); }), "");
    std::unique_ptr<KeyValueStorageLMDB> store;
    const std::string log = LogOf(5, [&] { store = std::make_unique<KeyValueStorageLMDB>(missing, 0, 8u); });
    EXPECT_NE(log.find("LMDB result != MDB_SUCCESS: "), std::string::npos) << log;
    EXPECT_NE(log.find(mdb_strerror(ENOENT)), std::string::npos) << log;

    EXPECT_EQ(store->GetDatabaseSize(), 0x200000u);
    EXPECT_EQ(store->GetDatabasePath(), missing);
    EXPECT_FALSE(store->BeginTransaction());
    EXPECT_FALSE(store->InTransaction());
    EXPECT_FALSE(store->EndTransaction());
    EXPECT_FALSE(store->SetValue(IdKeyValue{1, "a", "x"}));
    store->SetValue(1, "a", 5);
    IdKeyValue record{1, "a", "kept"};
    EXPECT_FALSE(store->GetValue(record));
    EXPECT_EQ(record.value, "kept");
    int number = 9;
    store->GetValue(1, "a", &number);
    EXPECT_EQ(number, 9);
    EXPECT_TRUE(store->Ids().empty());
    EXPECT_FALSE(store->HasId(0));
    EXPECT_EQ(store->NewId(), -1);
    EXPECT_FALSE(store->DeleteRecord(1, "a"));
    EXPECT_FALSE(store->DeleteRecordsById(1));
    EXPECT_FALSE(store->DeleteAllRecords());
    EXPECT_FALSE(store->Erase("1/a"));
    EXPECT_FALSE(store->SaveIds());
    store.reset();
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace db
} // namespace pndk
