// A process killed at each step of the swap that puts a fresh store in the
// place of a damaged one, and again while the next open finishes what it
// left: the open after that shows the reader's presets (as before the
// change or as after it), no store is lost, and at most one file is kept
// aside. The kill comes from the swap's own step hook, never from a timer.

#include "core/StoreFile.h"

#include "StoreFileTestSupport.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace psdk {
namespace core {
namespace {

using pndk::db::RecordsById;

// From now on the process ends with SIGKILL when a swap reaches `step`.
void KillAt(const std::string& step)
{
    psdk::testing::SetStoreSwapStep([step](const std::string& reached) {
        if (reached == step) {
            ::kill(::getpid(), SIGKILL);
        }
    });
}

TEST(StoreSwapKillTest, AKillAtAnyStepOfTheSwapLosesNoStore)
{
    struct Case {
        const char* swap_step; // where the writer dies
        const char* open_step; // where the next open dies too; empty: it does not
    };
    const Case cases[] = {
        {"fresh made", ""},
        {"fresh filled", ""},
        {"named whole", ""},
        {"kept aside", ""},
        {"in place", ""},
        {"folder synced", ""},
        {"named whole", "finishing: kept aside"},
        {"named whole", "finishing: in place"},
        {"kept aside", "finishing: in place"},
    };
    RecordsById after = ReaderRecords();
    after[1]["SIZE"] = "9";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("killed at \"") + c.swap_step + "\"" +
                     (c.open_step[0] ? std::string(", then at \"") + c.open_step + "\"" : std::string()));
        TestRoot root;
        const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
        WriteRecords(options, ReaderRecords());
        DamageIndexPage(options.path);
        LibraryLog log;
        StoreHooks hooks;
        hooks.OnPause(nullptr);

        EXPECT_EXIT(
            {
                KillAt(c.swap_step);
                const auto store = OpenStoreMovingDamagedFileAside(options);
                // The write meets the damaged index: the swap starts.
                store->SetValue(1, "SIZE", std::string("9"));
                dynamic_cast<pndk::db::KeyValueStorageLMSQLite&>(*store).OwesWrites();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        if (c.open_step[0] != '\0') {
            EXPECT_EXIT(
                {
                    KillAt(c.open_step);
                    OpenStoreMovingDamagedFileAside(options);
                    std::_Exit(0);
                },
                ::testing::KilledBySignal(SIGKILL), "");
        }

        // The next open: the reader's presets, as before or as after.
        psdk::testing::SetStoreSwapStep(nullptr);
        {
            const auto store = OpenStoreMovingDamagedFileAside(options);
            const RecordsById seen = MemoryOf(*store);
            EXPECT_TRUE(seen == ReaderRecords() || seen == after)
                << "the next open does not show the reader's presets: " << ::testing::PrintToString(seen);
            EXPECT_LE(NamesBeside(options.path, ".damaged-").size(), 1u) << "a file was kept aside twice";
            EXPECT_TRUE(NamesBeside(options.path, ".fresh-").empty()) << "a half-made fresh file was left";
            EXPECT_TRUE(NamesBeside(options.path, ".whole-").empty()) << "a whole store was left unused";
            // And it goes on: a change reaches the file (through a swap of
            // its own when the damaged file is still the store).
            store->SetValue(2, "SIZE", std::string("4"));
        }
        RecordsById last = RecordsInFile(options);
        EXPECT_EQ(last[2]["SIZE"], "4");
        last[2].erase("SIZE");
        EXPECT_TRUE(last == ReaderRecords() || last == after)
            << "the file does not hold the reader's presets: " << ::testing::PrintToString(last);
        EXPECT_EQ(NamesBeside(options.path, ".damaged-").size(), 1u) << "the damaged file is kept aside once";
    }
}

// What a swap left when the store's path names nothing (an earlier version
// removed the damaged file before the fresh one took its place, or the file
// went otherwise): the next open decides by what the file left holds. A
// whole image takes the store's place; a half-made file goes, as nothing
// whole is lost with it; a whole file older than the store goes too.
TEST(StoreSwapKillTest, AnOpenFinishesOrDiscardsALeftSwapByWhatItsFileHolds)
{
    enum class Left { Whole, FreshHoldingTheImage, HalfFresh, WholeOlderThanTheStore };
    struct Case {
        const char* name;
        Left left;
    };
    const Case cases[] = {{"a whole file, no store", Left::Whole},
                          {"a fresh file holding the image, no store", Left::FreshHoldingTheImage},
                          {"a half-made fresh file, no store", Left::HalfFresh},
                          {"a whole file older than the store", Left::WholeOlderThanTheStore}};
    const pid_t ended = EndedProcessId();
    ASSERT_NE(-1, ended);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
        const std::string name = options.path + (c.left == Left::Whole || c.left == Left::WholeOlderThanTheStore
                                                     ? ".whole-"
                                                     : ".fresh-") +
                                 std::to_string(ended);
        pndk::db::KeyValueStorageOptions left = options;
        left.path = name;
        if (c.left == Left::HalfFresh) {
            // Its table made, its image never committed.
            pndk::db::KeyValueStorageSQLite(left.path, left.table_name, 0, 0);
        } else {
            WriteRecords(left, ReaderRecords());
        }
        RecordsById expected = c.left == Left::HalfFresh ? RecordsById{} : ReaderRecords();
        if (c.left == Left::WholeOlderThanTheStore) {
            // The store was written after the whole file was made.
            expected = {{7, {{"NAME", "Later"}}}};
            const struct timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(0, ::utimensat(AT_FDCWD, name.c_str(), earlier, 0));
            WriteRecords(options, expected);
        }
        LibraryLog log;
        {
            const auto store = OpenStoreMovingDamagedFileAside(options);
            EXPECT_EQ(MemoryOf(*store), expected) << "the open did not decide by what the file held";
        }
        EXPECT_FALSE(std::filesystem::exists(name));
        EXPECT_TRUE(NamesBeside(options.path, ".damaged-").empty());
        EXPECT_EQ(RecordsInFile(options), expected);
    }
}

} // namespace
} // namespace core
} // namespace psdk
