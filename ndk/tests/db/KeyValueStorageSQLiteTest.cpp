#include "DbTestSupport.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace pndk {
namespace db {
namespace {

using testing::CountRows;
using testing::Exec;
using testing::TempDir;

class KeyValueStorageSQLiteTest : public ::testing::Test {
protected:
    std::unique_ptr<KeyValueStorageSQLite> Open(const std::string& table = "Records", unsigned long size = 0,
                                                unsigned int flags = 0)
    {
        return std::make_unique<KeyValueStorageSQLite>(file_, table, size, flags);
    }

    struct Column {
        std::string type;
        int notnull;
        bool has_default;
        int pk;
        bool operator==(const Column& o) const
        {
            return type == o.type && notnull == o.notnull && has_default == o.has_default && pk == o.pk;
        }
    };
    std::map<std::string, Column> Columns(const std::string& table = "Records")
    {
        SQLite::Database database(file_, SQLite::OPEN_READONLY);
        SQLite::Statement query(database, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        query.bind(1, table);
        std::map<std::string, Column> columns;
        while (query.executeStep()) {
            columns[query.getColumn(0).getString()] = {query.getColumn(1).getString(), query.getColumn(2).getInt(),
                                                       !query.getColumn(3).isNull(), query.getColumn(4).getInt()};
        }
        return columns;
    }

    TempDir dir_;
    std::string file_ = dir_.File("store.db");
};

TEST_F(KeyValueStorageSQLiteTest, NewFileGetsKeyFirstTableAndReopenKeepsRows)
{
    Open()->SetValue(1, "k", std::string("v"));

    const std::map<std::string, Column> expected = {
        {"ID", {"INTEGER", 1, false, 2}},
        {"Key", {"TEXT", 1, false, 1}},
        {"Value", {"TEXT", 1, false, 0}},
    };
    EXPECT_EQ(Columns(), expected);

    std::string value;
    Open()->GetValue(1, "k", &value);
    EXPECT_EQ(value, "v");
}

TEST_F(KeyValueStorageSQLiteTest, TableOfAnotherLayoutIsRecreatedEmpty)
{
    struct Case {
        const char* name;
        const char* create;
        bool kept;
    };
    const Case cases[] = {
        {"ID first in the key",
         "CREATE TABLE Records (ID INTEGER NOT NULL, Key TEXT NOT NULL, Value TEXT NOT NULL, PRIMARY KEY(ID, Key))",
         false},
        {"extra column",
         "CREATE TABLE Records (ID INTEGER NOT NULL, Key TEXT NOT NULL, Value TEXT NOT NULL, Extra TEXT, "
         "PRIMARY KEY(Key, ID))",
         false},
        {"missing column", "CREATE TABLE Records (ID INTEGER NOT NULL, Key TEXT NOT NULL, PRIMARY KEY(Key, ID))",
         false},
        {"nullable value",
         "CREATE TABLE Records (ID INTEGER NOT NULL, Key TEXT NOT NULL, Value TEXT, PRIMARY KEY(Key, ID))", false},
        {"value with a default",
         "CREATE TABLE Records (ID INTEGER NOT NULL, Key TEXT NOT NULL, Value TEXT NOT NULL DEFAULT '', "
         "PRIMARY KEY(Key, ID))",
         false},
        {"value of another type class",
         "CREATE TABLE Records (ID INTEGER NOT NULL, Key TEXT NOT NULL, Value BLOB NOT NULL, PRIMARY KEY(Key, ID))",
         false},
        {"same layout spelled otherwise",
         "CREATE TABLE records (Key VARCHAR(64) NOT NULL, Value CLOB NOT NULL, ID INT NOT NULL, "
         "PRIMARY KEY(Key, ID))",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        Exec(file_, c.create);
        const bool has_value = std::string(c.create).find("Value") != std::string::npos;
        Exec(file_, has_value ? "INSERT INTO Records (ID, Key, Value) VALUES (1, 'k', 'v')"
                              : "INSERT INTO Records (ID, Key) VALUES (1, 'k')");
        ASSERT_EQ(CountRows(file_, "Records"), 1);

        auto store = Open();
        EXPECT_EQ(CountRows(file_, "Records"), c.kept ? 1 : 0);
        if (!c.kept) {
            EXPECT_EQ(Columns().at("Key").pk, 1);
            EXPECT_EQ(Columns().at("ID").pk, 2);
        }
    }
}

// A batch reaches the table whole or not at all: when the table refuses one
// of its records, nothing of it stays (the clearing or delete before the
// writes included), the caller hears of it, the batch is over, and later
// writes reach the table at once. Refused only on the first try, the batch
// is written whole on the second.
TEST_F(KeyValueStorageSQLiteTest, ABatchRefusedPartWayLeavesTheTableAsBefore)
{
    struct Case {
        int records;
        int refused; // 1-based position of the record the table refuses
        bool clears; // the batch begins with DeleteAllRecords, else deletes id 0
        bool once;   // refused on the first try only
    };
    const Case cases[] = {{301, 301, false, false}, {700, 601, true, false}, {3, 1, true, false},
                          {301, 301, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, refusing #" + std::to_string(c.refused) +
                     (c.clears ? ", after a clearing" : ", after a delete") + (c.once ? ", once" : ""));
        std::filesystem::remove(file_);
        auto store = Open();
        store->SetValue(0, "kept", std::string("before"));
        store->SetValue(1, "k1", std::string("before"));
        const RecordsById before = {{0, {{"kept", "before"}}}, {1, {{"k1", "before"}}}};
        const std::string refused_key = "k" + std::to_string(c.refused);
        // total_changes() counts the rows this connection changed, and a
        // rollback does not lower it: the first try has changed about 300
        // rows when it reaches the record, the second about 600.
        Exec(file_, "CREATE TRIGGER refuse BEFORE INSERT ON Records WHEN NEW.Key = '" + refused_key +
                        "' AND NEW.Value <> 'before'" + (c.once ? " AND total_changes() < 450" : "") +
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END");

        ASSERT_TRUE(store->BeginTransaction());
        if (c.clears) {
            EXPECT_TRUE(store->DeleteAllRecords());
        } else {
            EXPECT_TRUE(store->DeleteRecordsById(0));
        }
        for (int i = 1; i <= c.records; ++i) {
            store->SetValue(i, "k" + std::to_string(i), i);
        }
        if (c.once) {
            EXPECT_NO_THROW(EXPECT_TRUE(store->EndTransaction()));
        } else {
            EXPECT_THROW(store->EndTransaction(), std::exception);
        }
        EXPECT_FALSE(store->InTransaction());
        RecordsById found;
        store->GetAllValues(found);
        if (c.once) {
            EXPECT_EQ(found.size(), static_cast<std::size_t>(c.records));
            EXPECT_EQ(found[c.refused][refused_key], std::to_string(c.refused));
        } else {
            EXPECT_EQ(found, before);
        }

        store->SetValue(c.records + 1, "later", std::string("x"));
        EXPECT_EQ(CountRows(file_, "Records"), c.once ? c.records + 1 : 3);
    }
}

TEST_F(KeyValueStorageSQLiteTest, EmptyBatchEndsWithoutWriting)
{
    auto store = Open();
    ASSERT_TRUE(store->BeginTransaction());
    EXPECT_TRUE(store->EndTransaction());
    EXPECT_EQ(CountRows(file_, "Records"), 0);
}

TEST_F(KeyValueStorageSQLiteTest, ClosingWithOpenBatchWritesItOrLogsTheFailure)
{
    {
        auto store = Open();
        store->BeginTransaction();
        store->SetValue(1, "a", std::string("1"));
    }
    EXPECT_EQ(CountRows(file_, "Records"), 1);

    auto store = Open();
    Exec(file_, "CREATE TRIGGER refuse BEFORE INSERT ON Records BEGIN SELECT RAISE(ABORT, 'refused'); END");
    store->BeginTransaction();
    store->SetValue(1, "b", std::string("2"));
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(store.reset());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("KeyValueStorageSQLite"), std::string::npos) << output;
    EXPECT_NE(output.find("refused"), std::string::npos) << output;
    EXPECT_EQ(CountRows(file_, "Records"), 1);
}

TEST_F(KeyValueStorageSQLiteTest, MemoryMapSizeDefaultsOnlyUnderItsFlag)
{
    struct Case {
        unsigned long size;
        unsigned int flags;
        unsigned long reported;
    };
    const Case cases[] = {{0, DatabaseFlagMmap, 0x80000}, {0, 0, 0}, {4096, DatabaseFlagMmap, 4096}, {4096, 0, 4096}};
    for (const Case& c : cases) {
        auto store = Open("Records", c.size, c.flags);
        EXPECT_EQ(store->GetDatabaseSize(), c.reported);
        store->SetValue(1, "k", std::string("v"));
        std::string value;
        store->GetValue(1, "k", &value);
        EXPECT_EQ(value, "v");
    }
}

TEST_F(KeyValueStorageSQLiteTest, TransactionCommitsOnTrueAndRollsBackOtherwise)
{
    auto store = Open();
    EXPECT_TRUE(store->Transaction([&] {
        store->SetValue(1, "committed", std::string("1"));
        return true;
    }));
    EXPECT_FALSE(store->Transaction([&] {
        store->SetValue(1, "rolled back", std::string("1"));
        return false;
    }));
    EXPECT_THROW(store->Transaction([&]() -> bool {
        store->SetValue(1, "thrown", std::string("1"));
        throw std::runtime_error("work failed");
    }),
                 std::runtime_error);

    EXPECT_EQ(store->GetRecordsById(1), (RecordsById{{1, {{"committed", "1"}}}}));
    // No transaction was left open by the failed work.
    EXPECT_TRUE(store->Transaction([] { return true; }));
}

TEST_F(KeyValueStorageSQLiteTest, DatabaseErrorsReachCallersOrBecomeResults)
{
    auto store = Open();
    store->SetValue(1, "k", std::string("v"));
    Exec(file_, "DROP TABLE Records");

    std::string value;
    RecordsById all;
    EXPECT_THROW(store->SetValue(1, "k", std::string("v")), std::exception);
    EXPECT_THROW(store->GetValue(1, "k", &value), std::exception);
    EXPECT_THROW(store->GetRecordsById(1), std::exception);
    EXPECT_THROW(store->GetRecordsByIdKeyPrefix(1, "k"), std::exception);
    EXPECT_THROW(store->GetAllValues(all), std::exception);

    EXPECT_FALSE(store->HasId(1));
    EXPECT_TRUE(store->Ids().empty());
    EXPECT_EQ(store->NewId(), -1);
    EXPECT_FALSE(store->DeleteRecord(1, "k"));
    EXPECT_FALSE(store->DeleteRecordsById(1));
    EXPECT_FALSE(store->DeleteAllRecords());
}

TEST_F(KeyValueStorageSQLiteTest, NewIdAtTheTopOfTheRangeFails)
{
    auto store = Open();
    store->SetValue(2147483647, "k", std::string("v"));
    EXPECT_EQ(store->NewId(), -1);
}

TEST_F(KeyValueStorageSQLiteTest, GetAllValuesMergesIntoExistingEntries)
{
    auto store = Open();
    store->SetValue(1, "a", std::string("table"));
    store->SetValue(2, "b", std::string("2"));
    RecordsById out = {{1, {{"a", "memory"}, {"z", "kept"}}}, {3, {{"c", "kept"}}}};
    store->GetAllValues(out);
    EXPECT_EQ(out, (RecordsById{{1, {{"a", "table"}, {"z", "kept"}}}, {2, {{"b", "2"}}}, {3, {{"c", "kept"}}}}));
}

TEST_F(KeyValueStorageSQLiteTest, TableNameIsAnIdentifierWhateverItHolds)
{
    const std::string table = "odd 'name\" --";
    Open(table)->SetValue(1, "k", std::string("v"));
    std::string value;
    Open(table)->GetValue(1, "k", &value);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(Columns(table).size(), 3u);
}

TEST_F(KeyValueStorageSQLiteTest, TextAfterNulBytesIsKept)
{
    const std::string key("a\0b", 3), value("x\0y", 3);
    Open()->SetValue(1, key, value);
    std::string read;
    auto store = Open();
    store->GetValue(1, key, &read);
    EXPECT_EQ(read, value);
    EXPECT_EQ(store->GetRecordsById(1), (RecordsById{{1, {{key, value}}}}));
}

} // namespace
} // namespace db
} // namespace pndk
