// Reads of the store file that fail, at open and during a write: the
// reader's presets are read or the start fails with the reason, and a file
// is kept aside only when it is damaged (seen so twice, a passing fault's
// length apart, while every byte of it reads). The failures come from
// SQLite's file layer (FailingReadVfs); the stores' pause is the test's, and
// ends a burst where a burst is what the row makes.

#include "core/StoreFile.h"

#include "FailingReadVfs.h"
#include "StoreFileTestSupport.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace core {
namespace {

using pndk::db::KeyValueStorageLMSQLite;
using pndk::db::RecordsById;

constexpr int kNever = 1 << 30;

KeyValueStorageLMSQLite& InMemory(const std::shared_ptr<pndk::db::KeyValueStorage>& store)
{
    return dynamic_cast<KeyValueStorageLMSQLite&>(*store);
}

// The reads of the store file one open makes, as the file layer counts them.
int ReadsOfAnOpen(const pndk::db::KeyValueStorageOptions& options)
{
    FailingReadVfs vfs("store.db", FailingReadVfs::Failure::IoError, 1, kNever);
    OpenStoreMovingDamagedFileAside(options);
    return vfs.Reads();
}

// The reader's presets with one more, "Morning", saved during the session.
RecordsById WithMorning()
{
    RecordsById records = ReaderRecords();
    records[3] = {{"NAME", "Morning"}, {"TYPE", "3"}};
    return records;
}

void SaveMorning(pndk::db::KeyValueStorage& store)
{
    store.SetValue(3, "NAME", std::string("Morning"));
    store.SetValue(3, "TYPE", std::string("3"));
}

// Every read of an open, failing once, a few times, in a burst that a pause
// outlasts, or for good: the reader's presets are read, or the start fails
// with the reason; the file is never moved, nor changed.
TEST(StoreFileFaultTest, AReadThatFailsAtOpenNeverCostsTheReaderTheStore)
{
    using Failure = FailingReadVfs::Failure;
    struct Case {
        const char* name;
        Failure failure;
        int count;          // failing reads in a row, or kEvery
        bool passes;        // the pause before the next look outlasts them
        const char* reason; // of a start that fails; empty: the store opens
    };
    const Case cases[] = {
        {"an I/O error once", Failure::IoError, 1, false, ""},
        // Two looks in a row meet it: damage to a look that took an I/O
        // error for it.
        {"an I/O error twice", Failure::IoError, 2, false, ""},
        {"an I/O error three times", Failure::IoError, 3, false, ""},
        {"an I/O error on every read", Failure::IoError, FailingReadVfs::kEvery, false, "disk I/O error"},
        // SQLite sees zeros, "not a database", on every look.
        {"every read short", Failure::ShortRead, FailingReadVfs::kEvery, false, "came back short"},
        // Over before the second look, which the first look's read-back
        // alone would not tell.
        {"a burst of 2 short reads", Failure::ShortRead, 2, true, ""},
        {"a burst of 3 short reads", Failure::ShortRead, 3, true, ""},
        {"a burst of 6 short reads", Failure::ShortRead, 6, true, ""},
        {"a burst of 20 short reads", Failure::ShortRead, 20, true, ""},
        {"a burst of 20 I/O errors", Failure::IoError, 20, true, ""},
    };
    TestRoot root;
    const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
    WriteRecords(options, ReaderRecords());
    const std::string before = Content(options.path);
    const ino_t inode = InodeOf(options.path);
    const int reads = ReadsOfAnOpen(options);
    ASSERT_GT(reads, 2);
    for (const Case& c : cases) {
        for (int first = 0; first < reads; ++first) {
            SCOPED_TRACE(std::string(c.name) + ", from read " + std::to_string(first) + " of " +
                         std::to_string(reads));
            LibraryLog log;
            StoreHooks hooks;
            RecordsById read;
            std::string failure;
            {
                FailingReadVfs vfs("store.db", c.failure, 1, first, c.count);
                hooks.OnPause(c.passes ? std::function<void()>([&vfs] { vfs.Pass(); }) : nullptr);
                try {
                    read = MemoryOf(*OpenStoreMovingDamagedFileAside(options));
                } catch (const std::exception& error) {
                    failure = error.what();
                }
                EXPECT_TRUE(vfs.Failed());
            }
            if (c.reason[0] == '\0') {
                EXPECT_EQ(read, ReaderRecords()) << "the reader's presets were not read; the open said: " << failure;
            } else {
                EXPECT_TRUE(read.empty()) << "the store started, without the records its file holds";
                EXPECT_TRUE(Contains(failure, c.reason)) << "the start failed without its reason: " << failure;
            }
            EXPECT_EQ(InodeOf(options.path), inode) << "the file was moved";
            EXPECT_TRUE(Content(options.path) == before) << "the file was changed";
            EXPECT_TRUE(NamesBeside(options.path, ".damaged-").empty());
        }
    }
}

// A burst of failing reads while the worker writes, from each read of the
// write on: nothing crashes, what the store accepted reaches the file, and
// the healthy file stays the store.
TEST(StoreFileFaultTest, ABurstOfFailingReadsDuringAWriteNeverMovesAHealthyFile)
{
    using Failure = FailingReadVfs::Failure;
    struct Case {
        const char* name;
        Failure failure;
        int count;   // failing reads in a row, or kEvery
        bool passes; // the pause before the second look outlasts them
    };
    const Case cases[] = {{"3 short reads", Failure::ShortRead, 3, true},
                          {"6 short reads", Failure::ShortRead, 6, true},
                          {"20 short reads", Failure::ShortRead, 20, true},
                          {"3 I/O errors", Failure::IoError, 3, true},
                          {"20 I/O errors", Failure::IoError, 20, true},
                          // Zeros on the second look too, which SQLite takes
                          // for damage: only reading every byte tells.
                          {"every read short until the close", Failure::ShortRead, FailingReadVfs::kEvery, false}};
    TestRoot root;
    const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
    int reads = 0;
    {
        WriteRecords(options, ReaderRecords());
        FailingReadVfs vfs("store.db", Failure::IoError, 1, kNever);
        const auto store = OpenStoreMovingDamagedFileAside(options);
        const int opened = vfs.Reads();
        SaveMorning(*store);
        ASSERT_FALSE(InMemory(store).OwesWrites());
        reads = vfs.Reads() - opened;
    }
    ASSERT_GT(reads, 0);
    for (const Case& c : cases) {
        for (int first = 0; first < reads; ++first) {
            SCOPED_TRACE(std::string(c.name) + ", from read " + std::to_string(first) + " of the write's " +
                         std::to_string(reads));
            std::filesystem::remove(options.path);
            WriteRecords(options, ReaderRecords());
            const ino_t inode = InodeOf(options.path);
            LibraryLog log;
            StoreHooks hooks;
            {
                FailingReadVfs vfs("store.db", c.failure, 1, kNever);
                hooks.OnPause(c.passes ? std::function<void()>([&vfs] { vfs.Pass(); }) : nullptr);
                auto store = OpenStoreMovingDamagedFileAside(options);
                vfs.FailReads(vfs.Reads() + first, c.count);
                SaveMorning(*store);
                InMemory(store).OwesWrites();
                EXPECT_TRUE(vfs.Failed());
                // Time passes before the close: a burst is over by then.
                vfs.Pass();
                EXPECT_EQ(MemoryOf(*store), WithMorning());
                store.reset();
            }
            EXPECT_EQ(RecordsInFile(options), WithMorning()) << "what the store accepted is not all in the file";
            EXPECT_EQ(InodeOf(options.path), inode) << "the healthy file is no longer the store";
            EXPECT_TRUE(NamesBeside(options.path, ".damaged-").empty()) << "a healthy file was kept aside";
        }
    }
}

// A burst of failing reads across the last change and the close, from each
// read of the change's write on and of every length until it outlasts the
// close: the close looks at the file as often and as far apart as an open
// does, so the change is in the file once the burst is over (a burst the
// pause outlasts, as a storage's passing fault is). One that outlasts every
// look is logged as an error that names the store and what was lost, and
// the file keeps what it held.
TEST(StoreFileFaultTest, ABurstOfFailingReadsAtCloseCostsNoAcceptedChangeUnlogged)
{
    using Failure = FailingReadVfs::Failure;
    struct Case {
        const char* name;
        Failure failure;
        std::vector<int> counts; // failing reads in a row, or kEvery
        bool passes;             // the pause before the next look outlasts them
    };
    std::vector<int> lengths;
    // Long enough to outlast the close's looks, which read the file once each.
    for (int count = 1; count <= 12; ++count) {
        lengths.push_back(count);
    }
    const Case cases[] = {
        {"I/O errors a pause outlasts", Failure::IoError, {1, 3, 6, 20, 43}, true},
        {"short reads a pause outlasts", Failure::ShortRead, {1, 3, 6, 20, 43}, true},
        {"I/O errors, however many", Failure::IoError, lengths, false},
        {"an I/O error on every read", Failure::IoError, {FailingReadVfs::kEvery}, false},
    };
    TestRoot root;
    const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
    int reads = 0;
    {
        WriteRecords(options, ReaderRecords());
        FailingReadVfs vfs("store.db", Failure::IoError, 1, kNever);
        auto store = OpenStoreMovingDamagedFileAside(options);
        const int opened = vfs.Reads();
        SaveMorning(*store);
        store.reset();
        reads = vfs.Reads() - opened;
    }
    ASSERT_GT(reads, 0);
    for (const Case& c : cases) {
        for (const int count : c.counts) {
            for (int first = 0; first < reads; ++first) {
                SCOPED_TRACE(std::string(c.name) + ": " + std::to_string(count) + " from read " +
                             std::to_string(first) + " of the write's " + std::to_string(reads));
                std::filesystem::remove(options.path);
                WriteRecords(options, ReaderRecords());
                LibraryLog log;
                StoreHooks hooks;
                {
                    FailingReadVfs vfs("store.db", c.failure, 1, kNever);
                    hooks.OnPause(c.passes ? std::function<void()>([&vfs] { vfs.Pass(); }) : nullptr);
                    auto store = OpenStoreMovingDamagedFileAside(options);
                    vfs.FailReads(vfs.Reads() + first, count);
                    SaveMorning(*store);
                    // Closed at once: the worker's try, then the close's.
                    store.reset();
                    EXPECT_TRUE(vfs.Failed());
                }
                const std::string said = log.Take();
                const RecordsById in_file = RecordsInFile(options);
                if (c.passes) {
                    EXPECT_EQ(in_file, WithMorning()) << "the change the store accepted is not in the file";
                } else if (in_file != WithMorning()) {
                    // The writes the file has not taken, in the order made.
                    std::string lost;
                    RecordsById whole = ReaderRecords();
                    for (const char* key : {"NAME", "TYPE"}) {
                        if (in_file.count(3) == 0 || in_file.at(3).count(key) == 0) {
                            lost += (lost.empty() ? "3/" : ", 3/") + std::string(key);
                        } else {
                            whole[3][key] = WithMorning()[3][key];
                        }
                    }
                    EXPECT_EQ(in_file, whole) << "the file holds something it was never given";
                    EXPECT_TRUE(Contains(said, "ERROR") && Contains(said, options.path) &&
                                Contains(said, "could not be written and are lost: writes of " + lost + "\n"))
                        << "the change was lost without an error that names the store and what was lost (" << lost
                        << ")";
                }
                if (count == FailingReadVfs::kEvery) {
                    EXPECT_EQ(hooks.pauses, 3) << "the close did not look at the file as often as an open";
                }
                EXPECT_TRUE(NamesBeside(options.path, ".damaged-").empty()) << "a healthy file was kept aside";
            }
        }
    }
}

// The file a damaged one was replaced by is written whole by the store
// itself: a burst of failing reads as it is opened right after the swap
// leaves it the store, and the store goes on with it (no second swap, and
// nothing used that the failed open let go).
TEST(StoreFileFaultTest, AFileTheStoreHasJustWrittenWholeIsNotKeptAsideOnAReadError)
{
    for (const FailingReadVfs::Failure failure : {FailingReadVfs::Failure::ShortRead, FailingReadVfs::Failure::IoError}) {
        SCOPED_TRACE(failure == FailingReadVfs::Failure::ShortRead ? "short reads" : "I/O errors");
        TestRoot root;
        const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
        WriteRecords(options, ReaderRecords());
        DamageIndexPage(options.path);
        const ino_t damaged = InodeOf(options.path);
        LibraryLog log;
        StoreHooks hooks;
        {
            FailingReadVfs vfs("store.db", failure, 1, kNever);
            hooks.OnPause([&vfs] { vfs.Pass(); });
            psdk::testing::SetStoreSwapStep([&vfs](const std::string& step) {
                if (step == "folder synced") {
                    vfs.FailReads(vfs.Reads(), 20);
                }
            });
            auto store = OpenStoreMovingDamagedFileAside(options);
            store->SetValue(3, "NAME", std::string("Morning"));
            // The swap is done and its file could not be opened.
            EXPECT_TRUE(InMemory(store).OwesWrites());
            EXPECT_NE(InodeOf(options.path), damaged) << "the damaged file is still the store";
            EXPECT_EQ(NamesBeside(options.path, ".damaged-").size(), 1u) << "the damaged file alone is kept aside";
            if (failure == FailingReadVfs::Failure::IoError) {
                // No pause on the way of an I/O error: time passes before
                // the next change. Zeros of short reads look like damage
                // and are looked at again after the pause, which ends them.
                vfs.Pass();
            }
            store->SetValue(3, "TYPE", std::string("3"));
            store->SetValue(4, "NAME", std::string("Noon"));
            EXPECT_FALSE(InMemory(store).OwesWrites());
            store.reset();
        }
        RecordsById expected = WithMorning();
        expected[4] = {{"NAME", "Noon"}};
        EXPECT_EQ(RecordsInFile(options), expected) << "what the store accepted is not all in the file";
        EXPECT_EQ(NamesBeside(options.path, ".damaged-").size(), 1u) << "the fresh file was kept aside too";
        EXPECT_TRUE(NamesBeside(options.path, ".whole-").empty());
        EXPECT_TRUE(NamesBeside(options.path, ".fresh-").empty());
    }
}

// Damage met on a write while the storage has room for the fresh file but
// not for the image: the fresh file goes, and the damaged one stays the
// store, not kept aside, until a fresh file can hold the image.
TEST(StoreFileFaultTest, AFreshStoreThatCannotTakeTheImageLeavesTheDamagedFileInPlace)
{
    TestRoot root;
    const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
    WriteRecords(options, ReaderRecords());
    DamageIndexPage(options.path);
    const ino_t damaged = InodeOf(options.path);
    LibraryLog log;
    StoreHooks hooks;
    {
        FailingReadVfs vfs("store.db", FailingReadVfs::Failure::IoError, 1, kNever);
        hooks.OnPause(nullptr);
        psdk::testing::SetStoreSwapStep([&vfs](const std::string& step) {
            if (step == "fresh made") {
                vfs.SetFull(true);
            }
        });
        auto store = OpenStoreMovingDamagedFileAside(options);
        SaveMorning(*store);
        EXPECT_TRUE(InMemory(store).OwesWrites());
        EXPECT_EQ(InodeOf(options.path), damaged) << "the damaged file is no longer the store";
        EXPECT_TRUE(NamesBeside(options.path, ".damaged-").empty()) << "kept aside with no fresh store in its place";
        EXPECT_TRUE(NamesBeside(options.path, ".fresh-").empty());
        EXPECT_TRUE(NamesBeside(options.path, ".whole-").empty());
        EXPECT_EQ(MemoryOf(*store), WithMorning());

        // Room again: the close puts a fresh store holding it all in place.
        psdk::testing::SetStoreSwapStep(nullptr);
        vfs.SetFull(false);
        store.reset();
    }
    EXPECT_EQ(RecordsInFile(options), WithMorning()) << "what the store accepted is not all in the file";
    EXPECT_NE(InodeOf(options.path), damaged);
    EXPECT_EQ(NamesBeside(options.path, ".damaged-").size(), 1u);
}

} // namespace
} // namespace core
} // namespace psdk
