#include "DbTestSupport.h"
#include "FailingReadVfs.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace pndk {
namespace db {
namespace {

using testing::TempDir;

constexpr unsigned int kWriteBehind = DatabaseFlagAsyncWrite | DatabaseFlagIdKeys;

// Full storage as SQLite sees it: a connection opened to the store file
// while `refusing` is set cannot grow the file past the pages it has.
std::atomic<bool> refusing{false};
std::atomic<sqlite3*> refused_connection{nullptr};

int RefuseGrowth(sqlite3* database, char**, const sqlite3_api_routines*)
{
    const char* path = sqlite3_db_filename(database, "main");
    if (refusing && path != nullptr && std::string(path).find("store.db") != std::string::npos) {
        // Never below the file's own size: this keeps it as it is.
        sqlite3_exec(database, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
        refused_connection = database;
    }
    return SQLITE_OK;
}

class FullStorageTest : public ::testing::Test {
protected:
    FullStorageTest() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RefuseGrowth)); }
    ~FullStorageTest() override
    {
        refusing = false;
        refused_connection = nullptr;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&RefuseGrowth));
    }

    std::unique_ptr<KeyValueStorageLMSQLite> Open()
    {
        return std::make_unique<KeyValueStorageLMSQLite>(file_, "Records", 0, kWriteBehind);
    }

    // Room again, also for the connection the store holds. Called while the
    // store's worker is idle: right after a Transaction returned.
    static void RoomReturns()
    {
        refusing = false;
        if (sqlite3* connection = refused_connection.exchange(nullptr)) {
            sqlite3_exec(connection, "PRAGMA max_page_count = 1073741823", nullptr, nullptr, nullptr);
        }
    }

    RecordsById InFile() const
    {
        RecordsById records;
        KeyValueStorageSQLite(file_, "Records", 0, 0).GetAllValues(records);
        return records;
    }

    TempDir dir_;
    std::string file_ = dir_.File("store.db");
};

// A store whose file holds nothing yet starts, and goes on, from memory when
// the file cannot be had; a Transaction is accepted as well. Once the file
// takes writes again it gets everything whole.
TEST_F(FullStorageTest, StoreWithNothingInItsFileGoesOnFromMemory)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> before; // what the start meets
        std::function<void(const std::string& file)> room;   // and how it passes
    };
    const Case cases[] = {
        {"the file cannot be created", [](const std::string&) { refusing = true; },
         [](const std::string&) {
             // The refused connection is closed: the store opens anew.
             refusing = false;
             refused_connection = nullptr;
         }},
        {"the table is empty and cannot grow",
         [](const std::string& file) {
             KeyValueStorageSQLite(file, "Records", 0, 0);
             refusing = true;
         },
         [](const std::string&) { RoomReturns(); }},
        {"a folder at the store's path", [](const std::string& file) { std::filesystem::create_directory(file); },
         [](const std::string& file) { std::filesystem::remove(file); }},
    };
    // Pages of its own for the name: no write fits in the pages there are.
    const std::string name(5000, 'e');
    const RecordsById expected = {{0, {{"ACTIVE", "7"}}}, {7, {{"NAME", name}, {"SIZE", "4"}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file_);
        c.before(file_);
        ::testing::internal::CaptureStdout();
        auto store = Open();
        store->SetValue(7, "NAME", name);
        EXPECT_TRUE(store->Transaction([&store] {
            store->SetValue(0, "ACTIVE", std::string("7"));
            store->SetValue(7, "SIZE", std::string("4"));
            return true;
        }));
        EXPECT_EQ(store->GetRecordsById(7), (RecordsById{{7, expected.at(7)}}));
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("Records"), std::string::npos) << output;

        c.room(file_);
        // The file has it all once a Transaction returns.
        EXPECT_TRUE(store->Transaction([&store, &name] {
            store->SetValue(7, "NAME", name);
            return true;
        }));
        EXPECT_EQ(InFile(), expected) << "what memory held did not reach the file once it took writes";
        store.reset();
        EXPECT_EQ(InFile(), expected) << "what memory held did not reach the file by the close";
    }
}

// A file that holds records and cannot be read for a cause that may pass:
// the open throws, and nothing starts from memory in its place (it would
// show none of the reader's records and write its empty image over them).
// Once the cause has passed, an open reads them all.
TEST_F(FullStorageTest, AFileWithRecordsThatCannotBeReadAtOpenIsNeverStartedWithout)
{
    using Failure = FailingReadVfs::Failure;
    struct Case {
        const char* name;
        int failing_reads; // of the store file, from the open's first on; 0: none
        bool locked;       // another connection holds the file's lock
    };
    const Case cases[] = {
        {"an I/O error at the open's first read", 1, false},
        {"an I/O error on every read", FailingReadVfs::kEvery, false},
        {"a lock held past the busy time-out", 0, true},
    };
    const RecordsById records = {{0, {{"ACTIVE", "7"}}}, {7, {{"NAME", "Evening"}}}};
    KeyValueStorageOptions options;
    options.path = file_;
    options.table_name = "Records";
    options.database_flags = kWriteBehind;
    options.busy_timeout_ms = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        {
            KeyValueStorageSQLite plain(file_, "Records", 0, 0);
            for (const auto& id : records) {
                for (const auto& record : id.second) {
                    plain.SetValue(id.first, record.first, record.second);
                }
            }
        }
        bool thrown = false;
        ::testing::internal::CaptureStdout();
        {
            std::optional<FailingReadVfs> vfs;
            if (c.failing_reads != 0) {
                vfs.emplace("store.db", Failure::IoError, 1, 0, c.failing_reads);
            }
            std::unique_ptr<SQLite::Database> other;
            if (c.locked) {
                other = std::make_unique<SQLite::Database>(file_, SQLite::OPEN_READWRITE);
                other->exec("BEGIN EXCLUSIVE");
            }
            try {
                KeyValueStorageLMSQLite store(options);
            } catch (const std::exception&) {
                thrown = true;
            }
        }
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(thrown) << "the store started without the records of its file: " << output;
        EXPECT_EQ(InFile(), records) << "the file lost its records";
        EXPECT_EQ(KeyValueStorageLMSQLite(options).GetRecordsById(7), (RecordsById{{7, records.at(7)}}));
    }
}

// A store that started from memory (a folder stood at its path) finds, when
// it opens its file late, records another process wrote meanwhile: they are
// read, the file's values winning as at an open, and the file gets memory
// and its own records whole; nothing is left aside for a later start.
TEST_F(FullStorageTest, AFileOpenedLateWithRecordsIsRead)
{
    std::filesystem::remove_all(file_);
    std::filesystem::create_directory(file_);
    auto store = Open();
    store->SetValue(5, "MINE", std::string("x"));
    store->SetValue(1, "NAME", std::string("Default"));
    // Both tried, and held back: the worker is idle until the next change.
    ASSERT_TRUE(store->OwesWrites());
    std::filesystem::remove(file_);
    {
        KeyValueStorageSQLite other(file_, "Records", 0, 0);
        other.SetValue(1, "NAME", std::string("Evening"));
        other.SetValue(2, "NAME", std::string("Night"));
    }
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(store->Transaction([&store] {
        store->SetValue(6, "LATER", std::string("y"));
        return true;
    }));
    const std::string output = ::testing::internal::GetCapturedStdout();
    const RecordsById expected = {{1, {{"NAME", "Evening"}}},
                                  {2, {{"NAME", "Night"}}},
                                  {5, {{"MINE", "x"}}},
                                  {6, {{"LATER", "y"}}}};
    EXPECT_EQ(store->GetRecordsById(2), (RecordsById{{2, {{"NAME", "Night"}}}}))
        << "the records the file held were not read";
    EXPECT_EQ(InFile(), expected) << "the file does not hold memory and its own records whole";
    EXPECT_NE(output.find("could be opened only late and holds records"), std::string::npos) << output;
    store.reset();
    EXPECT_EQ(InFile(), expected);
}

// While the table refuses writes, writes of one record and key wait as one
// entry with the latest value, never across a change of another kind.
TEST_F(FullStorageTest, WritesOfOneRecordWaitAsOne)
{
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room returns" : "storage stays full");
        std::filesystem::remove(file_);
        Open()->SetValue(9, "KEPT", std::string("x"));
        refusing = true;
        auto store = Open();
        ::testing::internal::CaptureStdout();
        // Each value needs pages of its own: none fits.
        for (int i = 0; i < 200; ++i) {
            store->SetValue(1, "A", std::string(5000, static_cast<char>('a' + i % 26)));
            store->SetValue(2, "B", std::string(5000, static_cast<char>('a' + i % 26)));
        }
        store->DeleteRecord(2, "B");
        store->SetValue(2, "B", std::string("last"));
        // Refused, as the queue is not written: the worker is idle after it.
        EXPECT_THROW(store->Transaction([&store] {
            store->SetValue(3, "C", std::string("y"));
            return true;
        }),
                     std::exception);
        if (room) {
            RoomReturns();
        }
        store.reset();
        const std::string output = ::testing::internal::GetCapturedStdout();
        if (room) {
            EXPECT_EQ(InFile(), (RecordsById{{1, {{"A", std::string(5000, 'a' + 199 % 26)}}},
                                            {2, {{"B", "last"}}},
                                            {9, {{"KEPT", "x"}}}}));
        } else {
            // The first write of each, the delete and the write after it.
            EXPECT_NE(output.find("4 changes to table Records"), std::string::npos) << output;
            EXPECT_EQ(InFile(), (RecordsById{{9, {{"KEPT", "x"}}}}));
        }
        refusing = false;
    }
}

} // namespace
} // namespace db
} // namespace pndk
