#include "DbTestSupport.h"
#include "Eventually.h"
#include "FailingReadVfs.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

    // Room again, also for the connection the store holds, which it
    // returns (null when none was refused). Called while the store's worker
    // is idle: right after a Transaction returned.
    static sqlite3* RoomReturns()
    {
        refusing = false;
        sqlite3* connection = refused_connection.exchange(nullptr);
        if (connection != nullptr) {
            sqlite3_exec(connection, "PRAGMA max_page_count = 1073741823", nullptr, nullptr, nullptr);
        }
        return connection;
    }

    // Full again for a connection RoomReturns gave back, the store still
    // open and its worker idle.
    static void FullAgain(sqlite3* connection)
    {
        sqlite3_exec(connection, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    }

    // A file holding one record of its own, on a storage that is full from
    // now on.
    void OneRecordThenFull()
    {
        std::filesystem::remove(file_);
        Open()->SetValue(9, "KEPT", std::string("x"));
        refusing = true;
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
    // Both tried, and held back.
    ASSERT_TRUE(store->OwesWrites());
    // The other process's file appears whole in one step: the store tries
    // again by itself, and must not meet it half written.
    const std::string made = dir_.File("other.db");
    {
        KeyValueStorageSQLite other(made, "Records", 0, 0);
        other.SetValue(1, "NAME", std::string("Evening"));
        other.SetValue(2, "NAME", std::string("Night"));
    }
    ::testing::internal::CaptureStdout();
    std::filesystem::remove(file_);
    std::filesystem::rename(made, file_);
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
        OneRecordThenFull();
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

// The records of the file as another process reads them while the store is
// open (as a kill of the store's process would leave them); empty while
// there is no file or no table yet.
RecordsById InFileFromOutside(const std::string& file)
{
    RecordsById records;
    if (!std::filesystem::exists(file)) {
        return records;
    }
    try {
        SQLite::Database database(file, SQLite::OPEN_READONLY, 5000);
        SQLite::Statement query(database, "SELECT ID, Key, Value FROM Records");
        while (query.executeStep()) {
            records[query.getColumn(0).getInt()][query.getColumn(1).getString()] = query.getColumn(2).getString();
        }
    } catch (const std::exception&) {
        records.clear();
    }
    return records;
}

// Writes held back for a cause that passes reach the file by themselves once
// it has passed, with no further change and the store still open: changes
// queued behind a file locked by another process, and the image of a store
// that started from memory on a full storage. The store keeps trying while
// the cause lasts (it passes only after several tries have failed).
TEST_F(FullStorageTest, OwedWritesReachTheFileOnceTheCausePassesWithNoFurtherChange)
{
    const std::string name(5000, 'n');
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "changes queued behind a lock" : "started from memory on a full storage");
        std::filesystem::remove(file_);
        Open()->SetValue(9, "KEPT", std::string("x"));
        RecordsById expected = {{9, {{"KEPT", "x"}}}};
        std::unique_ptr<SQLite::Database> other;
        if (!locked) {
            std::filesystem::remove(file_);
            expected.clear();
            refusing = true;
        }
        KeyValueStorageOptions options{file_, "Records", 0, 0, kWriteBehind};
        options.busy_timeout_ms = 50;
        ::testing::internal::CaptureStdout();
        auto store = std::make_unique<KeyValueStorageLMSQLite>(options);
        if (locked) {
            other = std::make_unique<SQLite::Database>(file_, SQLite::OPEN_READWRITE);
            other->exec("BEGIN EXCLUSIVE");
        }
        store->SetValue(1, "NAME", name);
        store->DeleteRecord(9, "KEPT");
        store->SetValue(2, "SIZE", std::string("4"));
        expected.erase(9);
        expected[1]["NAME"] = name;
        expected[2]["SIZE"] = "4";
        const bool held_back = store->OwesWrites();
        // Tries 0.5, 1.5 and 3.5 s later fail too.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const bool still_held_back = store->OwesWrites();
        if (locked) {
            other->exec("ROLLBACK");
            other.reset();
        } else {
            // The store opens its file anew for each try.
            refusing = false;
        }
        const bool reached = Eventually([this, &expected] { return InFileFromOutside(file_) == expected; });
        const bool owes = store->OwesWrites();
        store.reset();
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(held_back && still_held_back) << output;
        EXPECT_TRUE(reached) << "the writes owed did not reach the file once the cause passed\n" << output;
        EXPECT_FALSE(owes);
        EXPECT_EQ(output.find("lost"), std::string::npos) << output;
        EXPECT_EQ(InFile(), expected);
    }
}

// A store destroyed while its next try is timed, from before its first
// timed try to just past its second: the timer dies with it (the sanitizer watches), and what
// is still owed is logged as lost, naming the file and the keys.
TEST_F(FullStorageTest, AStoreDestroyedWhileATryIsTimedLeavesNothingBehind)
{
    Open()->SetValue(9, "KEPT", std::string("x"));
    refusing = true;
    for (const int after_ms : {0, 250, 499, 500, 501, 1000, 1499, 1500, 1501}) {
        SCOPED_TRACE("destroyed " + std::to_string(after_ms) + " ms after the first try");
        ::testing::internal::CaptureStdout();
        bool held_back = false;
        {
            auto store = Open();
            store->SetValue(1, "NAME", std::string(5000, 'n'));
            held_back = store->OwesWrites();
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        }
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(held_back);
        EXPECT_NE(output.find("1 changes to table Records of " + file_ + " could not be written and are lost: "
                              "writes of 1/NAME"),
                  std::string::npos)
            << output;
    }
    refusing = false;
    EXPECT_EQ(InFile(), (RecordsById{{9, {{"KEPT", "x"}}}}));
}

// The store's owner hears of the writes the table does not take, a
// batch's among them: each refused value once while the refusal lasts (told
// anew once the table has taken everything and refuses again), and at close
// what is then lost, each record once with its last value; nothing is lost
// once room has returned, nor a record set back to the value its file row
// holds, unless the file cannot be read to tell. The store's own line at
// close names what the owner is told of, and is left out when nothing is
// lost.
TEST_F(FullStorageTest, TheOwnerIsToldOfEachRefusedValueAndOfWhatIsLost)
{
    // Each value needs pages of its own: none fits while the storage is full.
    const auto big = [](char c) { return std::string(5000, c); };
    // The worker has tried everything posted, and (`owes`) still owes.
    const auto tried = [](KeyValueStorageLMSQLite& store, bool owes) {
        EXPECT_EQ(store.OwesWrites(), owes) << (owes ? "nothing held back" : "something held back");
    };
    const auto batchThenAnotherValue = [&](KeyValueStorageLMSQLite& store) {
        store.BeginTransaction();
        store.SetValue(1, "A", big('a'));
        store.SetValue(2, "B", big('b'));
        store.EndTransaction();
        tried(store, true);
        // The same value again is no news; another one is.
        store.SetValue(2, "B", big('b'));
        store.SetValue(1, "A", big('c'));
        tried(store, true);
    };
    // The store's own line at close, from its count on.
    const auto lostLine = [this](const std::string& changes) {
        return changes + " changes to table Records of " + file_ + " could not be written and are lost: ";
    };
    struct Row {
        const char* name;
        // The store closes after them; the file layer lets every read and
        // write through until they say otherwise.
        std::function<void(KeyValueStorageLMSQLite&, FailingReadVfs&)> changes;
        std::vector<std::string> told;
        std::vector<std::string> logged_lost; // the store's lines that say so
    };
    const Row rows[] = {
        {"storage stays full", [&](KeyValueStorageLMSQLite& store, FailingReadVfs&) { batchThenAnotherValue(store); },
         {"refused: 1/A=a 2/B=b", "refused: 1/A=c", "lost: 1/A=c 2/B=b"},
         {lostLine("3") + "writes of 2/B, 1/A; 1 other changes (deletes, batch bounds)"}},
        {"room returns before the close",
         [&](KeyValueStorageLMSQLite& store, FailingReadVfs&) {
             batchThenAnotherValue(store);
             RoomReturns();
             EXPECT_TRUE(Eventually([&store] { return !store.OwesWrites(); })) << "not written once room returned";
         },
         {"refused: 1/A=a 2/B=b", "refused: 1/A=c"},
         {}},
        {"a record set back to its file's value while full",
         [&](KeyValueStorageLMSQLite& store, FailingReadVfs&) {
             // The write ahead of it keeps the set-back write owed.
             store.SetValue(1, "A", big('a'));
             store.SetValue(9, "KEPT", big('y'));
             tried(store, true);
             store.SetValue(9, "KEPT", std::string("x"));
             tried(store, true);
         },
         {"refused: 1/A=a", "refused: 9/KEPT=y", "refused: 9/KEPT=x", "lost: 1/A=a"},
         {lostLine("1") + "writes of 1/A"}},
        {"the storage fills a second time",
         [&](KeyValueStorageLMSQLite& store, FailingReadVfs&) {
             store.SetValue(1, "A", big('a'));
             tried(store, true);
             sqlite3* connection = RoomReturns();
             ASSERT_NE(connection, nullptr);
             EXPECT_TRUE(Eventually([&store] { return !store.OwesWrites(); })) << "not written once room returned";
             // Another value, and a record that takes the pages it freed.
             store.SetValue(1, "A", std::string("b"));
             store.SetValue(5, "C", big('z'));
             tried(store, false);
             FullAgain(connection);
             // The value told the first time, refused anew.
             store.SetValue(1, "A", big('a'));
             tried(store, true);
         },
         {"refused: 1/A=a", "refused: 1/A=a", "lost: 1/A=a"},
         {lostLine("1") + "writes of 1/A"}},
        {"a record owed with its file's value, then with another",
         [&](KeyValueStorageLMSQLite& store, FailingReadVfs&) {
             store.BeginTransaction();
             store.SetValue(9, "KEPT", std::string("x"));
             store.SetValue(1, "A", big('a'));
             store.EndTransaction();
             tried(store, true);
             store.SetValue(9, "KEPT", big('y'));
             tried(store, true);
         },
         {"refused: 9/KEPT=x 1/A=a", "refused: 9/KEPT=y", "lost: 9/KEPT=y 1/A=a"},
         {lostLine("2") + "writes of 9/KEPT; 1 other changes (deletes, batch bounds)"}},
        {"the file cannot be read at close",
         [&](KeyValueStorageLMSQLite& store, FailingReadVfs& vfs) {
             store.SetValue(1, "A", big('a'));
             store.SetValue(9, "KEPT", big('y'));
             tried(store, true);
             store.SetValue(9, "KEPT", std::string("x"));
             tried(store, true);
             vfs.FailReads(vfs.Reads(), FailingReadVfs::kEvery);
         },
         {"refused: 1/A=a", "refused: 9/KEPT=y", "refused: 9/KEPT=x", "lost: 1/A=a 9/KEPT=x"},
         {lostLine("2") + "writes of 1/A, 9/KEPT"}},
        {"nothing owed but a record set back to its file's value",
         [&](KeyValueStorageLMSQLite& store, FailingReadVfs& vfs) {
             // Not even the value the row holds can be written.
             vfs.SetFull(true);
             store.SetValue(9, "KEPT", big('y'));
             tried(store, true);
             store.SetValue(9, "KEPT", std::string("x"));
             tried(store, true);
         },
         {"refused: 9/KEPT=y", "refused: 9/KEPT=x"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneRecordThenFull();
        std::mutex mutex;
        std::vector<std::string> told;
        ::testing::internal::CaptureStdout();
        {
            FailingReadVfs vfs("store.db", FailingReadVfs::Failure::IoError, 1, 0, 0);
            auto store = Open();
            store->SetOwedWritesListener([&](const KeyValueStorageLMSQLite::OwedWrites& owed) {
                std::string line = owed.lost ? "lost:" : "refused:";
                for (const IdKeyValue& write : owed.writes) {
                    line += " " + std::to_string(write.id) + "/" + write.key + "=" + write.value.substr(0, 1);
                }
                std::lock_guard<std::mutex> lock(mutex);
                told.push_back(line + (owed.reason.empty() ? " (no reason)" : ""));
            });
            row.changes(*store, vfs);
        }
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(told, row.told) << output;
        std::vector<std::string> logged_lost;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // The logger's colour reset ends what it puts before the text.
            const std::size_t text = line.find("\33[0m");
            if (line.find("could not be written and are lost") != std::string::npos && text != std::string::npos) {
                logged_lost.push_back(line.substr(text + 4));
            }
        }
        EXPECT_EQ(logged_lost, row.logged_lost) << output;
        refusing = false;
        refused_connection = nullptr;
    }
}

} // namespace
} // namespace db
} // namespace pndk
