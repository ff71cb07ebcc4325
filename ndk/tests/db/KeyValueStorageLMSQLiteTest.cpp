#include "DbTestSupport.h"

#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pndk {
namespace db {
namespace {

using testing::CountRows;
using testing::Exec;
using testing::TempDir;

constexpr unsigned int kWriteBehind = DatabaseFlagAsyncWrite | DatabaseFlagIdKeys;
constexpr unsigned int kWriteBack = DatabaseFlagIdKeys;
const char kTaskFailedTag[] = "KeyValueStorageExecutor task failed due to exception: ";

int CountOccurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class KeyValueStorageLMSQLiteTest : public ::testing::Test {
protected:
    std::unique_ptr<KeyValueStorageLMSQLite> Open(unsigned int flags)
    {
        return std::make_unique<KeyValueStorageLMSQLite>(file_, "Records", 0, flags);
    }

    TempDir dir_;
    std::string file_ = dir_.File("store.db");
};

TEST_F(KeyValueStorageLMSQLiteTest, WriteBackTouchesTheTableOnlyAtClose)
{
    auto store = Open(kWriteBack);
    store->SetValue(1, "a", std::string("1"));
    store->SetValue(2, "b", 2);
    store->DeleteRecord(1, "a");
    store->BeginTransaction();
    store->SetValue(3, "c", true);
    store->EndTransaction();
    EXPECT_EQ(CountRows(file_, "Records"), 0);

    store.reset();
    EXPECT_EQ(CountRows(file_, "Records"), 2);
}

TEST_F(KeyValueStorageLMSQLiteTest, FailedWriteBehindTaskIsLoggedAndLaterTasksRun)
{
    auto store = Open(kWriteBehind);
    Exec(file_, "CREATE TRIGGER refuse BEFORE INSERT ON Records WHEN NEW.Key = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused %s %n'); END");

    ::testing::internal::CaptureStdout();
    store->SetValue(1, "bad", std::string("x"));
    store->SetValue(1, "good", std::string("y"));
    std::string in_memory;
    store->GetValue(1, "bad", &in_memory);
    store.reset();
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(in_memory, "x");
    EXPECT_EQ(CountOccurrences(output, kTaskFailedTag), 1) << output;
    // The database's text is printed as it is, never used as a format.
    EXPECT_NE(output.find("refused %s %n"), std::string::npos) << output;

    store = Open(kWriteBehind);
    EXPECT_EQ(store->GetRecordsById(1), (RecordsById{{1, {{"good", "y"}}}}));
}

TEST_F(KeyValueStorageLMSQLiteTest, RefusedRecordCostsItsBatchButNotTheLaterWrites)
{
    auto store = Open(kWriteBehind);
    Exec(file_, "CREATE TRIGGER refuse BEFORE INSERT ON Records WHEN NEW.Key = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    ::testing::internal::CaptureStdout();
    store->BeginTransaction();
    store->SetValue(1, "bad", std::string("x"));
    store->SetValue(1, "good0", std::string("0"));
    store->EndTransaction();
    store->SetValue(1, "good1", std::string("1"));
    store->SetValue(2, "a", 2);
    store->BeginTransaction();
    for (int key = 0; key < 5; ++key) {
        store->SetValue(3, "k" + std::to_string(key), key);
    }
    store->EndTransaction();
    store.reset();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(output, kTaskFailedTag), 1) << output;
    EXPECT_NE(output.find("refused"), std::string::npos) << output;

    store = Open(kWriteBehind);
    EXPECT_EQ(store->GetRecordsById(1), (RecordsById{{1, {{"good1", "1"}}}}));
    EXPECT_EQ(store->GetRecordsById(2), (RecordsById{{2, {{"a", "2"}}}}));
    EXPECT_EQ(store->GetRecordsById(3),
              (RecordsById{{3, {{"k0", "0"}, {"k1", "1"}, {"k2", "2"}, {"k3", "3"}, {"k4", "4"}}}}));
}

TEST_F(KeyValueStorageLMSQLiteTest, FailedWriteBackIsLoggedNotThrown)
{
    auto store = Open(kWriteBack);
    Exec(file_, "CREATE TRIGGER refuse BEFORE INSERT ON Records BEGIN SELECT RAISE(ABORT, 'refused'); END");
    store->SetValue(1, "a", std::string("1"));

    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(store.reset());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("refused"), std::string::npos) << output;
    EXPECT_EQ(CountRows(file_, "Records"), 0);
}

TEST_F(KeyValueStorageLMSQLiteTest, WriteBehindDeletesWhatOnlyTheTableHolds)
{
    auto store = Open(kWriteBehind);
    // Written behind the open store's back, before its worker has anything
    // to do.
    Exec(file_, "INSERT INTO Records (ID, Key, Value) VALUES (1, 'unseen', 'x'), (2, 'unseen', 'y')");
    store->SetValue(1, "known", std::string("1"));

    EXPECT_FALSE(store->DeleteRecord(1, "unseen"));
    EXPECT_FALSE(store->DeleteRecordsById(2));
    store.reset();
    EXPECT_EQ(CountRows(file_, "Records"), 1);
}

TEST_F(KeyValueStorageLMSQLiteTest, ConcurrentWritersLoseNothing)
{
    for (unsigned int flags : {kWriteBehind, kWriteBack}) {
        SCOPED_TRACE(flags);
        std::filesystem::remove(file_);
        constexpr int kThreads = 4, kWrites = 100;
        {
            auto store = Open(flags);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&store, t] {
                    for (int i = 0; i < kWrites; ++i) {
                        store->SetValue(t, "k" + std::to_string(i), i);
                        int read = -1;
                        store->GetValue(t, "k" + std::to_string(i), &read);
                        EXPECT_EQ(read, i);
                        if (i % 10 == 0) {
                            store->BeginTransaction();
                        } else if (i % 10 == 5) {
                            store->EndTransaction();
                        }
                    }
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
        }
        EXPECT_EQ(CountRows(file_, "Records"), kThreads * kWrites);
        auto store = Open(flags);
        EXPECT_EQ(store->Ids().size(), static_cast<std::size_t>(kThreads));
        EXPECT_EQ(store->GetRecordsById(3)[3].size(), static_cast<std::size_t>(kWrites));
    }
}

// Two stores on one file (two programs), while a third connection holds
// the write lock for a moment: both changes wait for it and reach the file.
TEST_F(KeyValueStorageLMSQLiteTest, TwoStoresOnOneFileBothWriteAfterALockHeldForAMoment)
{
    auto first = Open(kWriteBehind);
    auto second = Open(kWriteBehind);
    ::testing::internal::CaptureStdout();
    {
        SQLite::Database other(file_, SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        first->SetValue(1, "name", std::string("Evening"));
        second->SetValue(2, "name", std::string("Night"));
        // Held while the workers try to write; well within their patience.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    }
    first.reset();
    second.reset();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;

    auto reopened = Open(kWriteBehind);
    EXPECT_EQ(reopened->GetRecordsById(1), (RecordsById{{1, {{"name", "Evening"}}}}));
    EXPECT_EQ(reopened->GetRecordsById(2), (RecordsById{{2, {{"name", "Night"}}}}));
}

// A batch that meets the file locked past the busy time-out stays queued
// whole and reaches the file with the next change once the lock is gone.
// A Transaction meanwhile does not wait behind it: it fails at once and
// memory is as before it.
TEST_F(KeyValueStorageLMSQLiteTest, ABatchTheFileCannotTakeForNowIsWrittenLaterAndATransactionBehindItFails)
{
    KeyValueStorageOptions options;
    options.path = file_;
    options.table_name = "Records";
    options.database_flags = kWriteBehind;
    options.busy_timeout_ms = 50;
    auto store = std::make_unique<KeyValueStorageLMSQLite>(options);
    ::testing::internal::CaptureStdout();
    {
        SQLite::Database other(file_, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        store->BeginTransaction();
        store->SetValue(1, "name", std::string("Evening"));
        store->SetValue(2, "name", std::string("Night"));
        store->EndTransaction();
        EXPECT_THROW(store->Transaction([&] {
            store->SetValue(3, "name", std::string("Imported"));
            return true;
        }),
                     std::exception);
        EXPECT_FALSE(store->HasId(3));
        other.exec("ROLLBACK");
    }
    store->SetValue(4, "name", std::string("Later"));
    store.reset();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("stay queued"), std::string::npos) << output;
    EXPECT_EQ(output.find(kTaskFailedTag), std::string::npos) << output;

    RecordsById in_file;
    KeyValueStorageSQLite(file_, "Records", 0, 0).GetAllValues(in_file);
    EXPECT_EQ(in_file, (RecordsById{{1, {{"name", "Evening"}}}, {2, {{"name", "Night"}}}, {4, {{"name", "Later"}}}}));
}

TEST_F(KeyValueStorageLMSQLiteTest, SizeAndFlagsComeFromItsSQLiteStore)
{
    auto store = Open(kWriteBehind | DatabaseFlagMmap);
    EXPECT_EQ(store->GetDatabaseFlags(), kWriteBehind | DatabaseFlagMmap);
    EXPECT_EQ(store->GetDatabaseSize(), 0x80000u);
}

RecordsById MemoryOf(KeyValueStorage& store)
{
    RecordsById all;
    for (const int id : store.Ids()) {
        all[id] = store.GetRecordsById(id)[id];
    }
    return all;
}

// Changes made in one Transaction count as one: the table has all of them
// when it returns, or memory and table are as before and the caller hears
// why. A file found damaged on the way is kept aside and the fresh one
// takes memory whole, the Transaction's changes with it.
TEST_F(KeyValueStorageLMSQLiteTest, TransactionIsWrittenWholeOrUndone)
{
    enum class Outcome { Written, WorkSaidNo, WorkThrew, TableRefused, FileDamaged };
    struct Case {
        const char* name;
        Outcome outcome;
    };
    const Case cases[] = {{"written", Outcome::Written},
                          {"work returns false", Outcome::WorkSaidNo},
                          {"work throws", Outcome::WorkThrew},
                          {"the table refuses a record after the clearing", Outcome::TableRefused},
                          {"the file's index turns out damaged", Outcome::FileDamaged}};
    const RecordsById before = {{0, {{"ACTIVE", "7"}}}, {7, {{"NAME", "Evening"}}}, {8, {{"NAME", "Night"}}}};
    const RecordsById after = {{0, {{"ACTIVE", "9"}}}, {9, {{"NAME", "Imported"}, {"bad", "x"}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kept = file_ + ".damaged";
        std::filesystem::remove(file_);
        std::filesystem::remove(kept);
        auto store = Open(kWriteBehind);
        for (const auto& record : before) {
            for (const auto& value : record.second) {
                store->SetValue(record.first, value.first, value.second);
            }
        }
        store.reset();
        if (c.outcome == Outcome::FileDamaged) {
            // Page 3 holds the primary key's index, which opening never reads.
            std::fstream file(file_, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(2 * 4096);
            file.write(std::string(4096, '\x5a').data(), 4096);
        }
        store = Open(kWriteBehind);
        store->SetFileReplacer([&](const std::string&) {
            std::filesystem::rename(file_, kept);
            return KeyValueStorageLMSQLite::Replacement{
                std::make_shared<KeyValueStorageSQLite>(file_, "Records", 0, 0), nullptr, nullptr};
        });
        if (c.outcome == Outcome::TableRefused) {
            Exec(file_, "CREATE TRIGGER refuse BEFORE INSERT ON Records WHEN NEW.Key = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }

        ::testing::internal::CaptureStdout();
        bool returned = false;
        bool threw = false;
        try {
            returned = store->Transaction([&] {
                store->DeleteAllRecords();
                for (const auto& record : after) {
                    for (const auto& value : record.second) {
                        store->SetValue(record.first, value.first, value.second);
                    }
                }
                if (c.outcome == Outcome::WorkThrew) {
                    throw std::runtime_error("work broke");
                }
                return c.outcome != Outcome::WorkSaidNo;
            });
        } catch (const std::exception& error) {
            threw = true;
            EXPECT_NE(std::string(error.what()).find(c.outcome == Outcome::WorkThrew ? "work broke" : "refused"),
                      std::string::npos)
                << error.what();
        }
        const std::string output = ::testing::internal::GetCapturedStdout();

        const bool written = c.outcome == Outcome::Written || c.outcome == Outcome::FileDamaged;
        EXPECT_EQ(std::filesystem::exists(kept), c.outcome == Outcome::FileDamaged);
        EXPECT_EQ(returned, written);
        EXPECT_EQ(threw, c.outcome == Outcome::WorkThrew || c.outcome == Outcome::TableRefused);
        EXPECT_EQ(MemoryOf(*store), written ? after : before);
        // Read through a connection of its own while the store is open:
        // the table has the outcome by the time Transaction returns.
        RecordsById in_file;
        KeyValueStorageSQLite(file_, "Records", 0, 0).GetAllValues(in_file);
        EXPECT_EQ(in_file, written ? after : before);
        EXPECT_EQ(output.find("were not written and are undone") != std::string::npos,
                  c.outcome == Outcome::TableRefused)
            << output;

        // The store goes on: a later change reaches the table.
        store->SetValue(1, "later", std::string("x"));
        store.reset();
        EXPECT_EQ(CountRows(file_, "Records"), 4);
    }
}

TEST(KeyValueStorageExecutorTest, RunsTasksInOrderAndPastFailures)
{
    std::vector<int> ran;
    ::testing::internal::CaptureStdout();
    {
        KeyValueStorageExecutor executor;
        for (int i = 0; i < 100; ++i) {
            executor.Post([&ran, i] {
                ran.push_back(i);
                if (i == 50) {
                    throw std::runtime_error("task 50 broke");
                }
            });
        }
        executor.Stop();
        executor.Post([&ran] { ran.push_back(-1); });
        executor.Stop();
    }
    const std::string output = ::testing::internal::GetCapturedStdout();

    std::vector<int> expected;
    for (int i = 0; i < 100; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(CountOccurrences(output, kTaskFailedTag), 1) << output;
    EXPECT_NE(output.find("task 50 broke"), std::string::npos) << output;
}

// A timed task runs on the worker once its time has come; a later one takes
// its place, and CancelTimed and Stop drop it unrun (Stop without waiting
// for its time).
TEST(KeyValueStorageExecutorTest, ATimedTaskRunsOnceItsTimeHasComeUnlessDropped)
{
    std::atomic<int> ran{0};
    const auto ran_within_ten_seconds = [&ran](int expected) {
        for (int i = 0; i < 1000 && ran != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ran == expected;
    };
    KeyValueStorageExecutor executor;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> on_caller{false};
    executor.PostAfter(std::chrono::hours(1), [&ran] { ran += 100; });
    executor.PostAfter(std::chrono::milliseconds(20), [&] {
        on_caller = std::this_thread::get_id() == caller;
        ran += 1;
    });
    EXPECT_TRUE(ran_within_ten_seconds(1));
    EXPECT_FALSE(on_caller);

    executor.PostAfter(std::chrono::milliseconds(20), [&ran] { ran += 10; });
    executor.CancelTimed();
    executor.Post([&ran] { ran += 1000; });
    EXPECT_TRUE(ran_within_ten_seconds(1001));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ran, 1001) << "a cancelled task ran";

    executor.PostAfter(std::chrono::hours(1), [&ran] { ran += 10000; });
    executor.Stop();
    executor.PostAfter(std::chrono::milliseconds(0), [&ran] { ran += 100000; });
    EXPECT_EQ(ran, 1001);
}

} // namespace
} // namespace db
} // namespace pndk
