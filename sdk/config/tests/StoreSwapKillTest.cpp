// A process killed at each step of the swap that puts a fresh store in the
// place of a damaged one, and again while the next open finishes what it
// left: the open after that shows the reader's presets (as before the
// change or as after it), no store is lost, and at most one file is kept
// aside. The kill comes from the swap's own step hook, never from a timer.

#include "core/StoreFile.h"

#include "StoreFileTestSupport.h"
#include "RootOnly.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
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

// The reader's presets in a store file whose first write finds damage, and
// the stores' pause taken by the test.
struct DamagedStore {
    DamagedStore()
    {
        WriteRecords(options, ReaderRecords());
        DamageIndexPage(options.path);
        hooks.OnPause(nullptr);
    }

    TestRoot root;
    const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
    LibraryLog log;
    StoreHooks hooks;
};

// Opens the store and changes a preset: the write meets the damaged index
// and the swap starts, to be killed at `step`.
void ChangeUntilKilledAt(const pndk::db::KeyValueStorageOptions& options, const std::string& step)
{
    KillAt(step);
    const auto store = OpenStoreMovingDamagedFileAside(options);
    store->SetValue(1, "SIZE", std::string("9"));
    dynamic_cast<pndk::db::KeyValueStorageLMSQLite&>(*store).OwesWrites();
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
        const DamagedStore damaged;
        const pndk::db::KeyValueStorageOptions& options = damaged.options;

        EXPECT_EXIT(
            {
                ChangeUntilKilledAt(options, c.swap_step);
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

// What a process in a pid namespace of its own tells its parent besides
// how it ended.
enum PidTwoExit { kAfter = 0, kBefore, kNeither, kNotPidTwo, kNoNamespace, kNotKilled };

// Runs `body` as pid 2 of a fresh pid namespace that has a /proc of its
// own, so that every call gets the same pid, and returns how that process
// ended (a wait status; its exit code is what `body` returned), or -1.
int WaitStatusAsPidTwo(const std::function<int()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return -1;
    }
    const pid_t outer = ::fork();
    if (outer == 0) {
        ::close(channel[0]);
        int status = kNoNamespace << 8;
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            const pid_t init = ::fork();
            if (init == 0) {
                if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                    std::_Exit(1);
                }
                const pid_t second = ::fork();
                if (second == 0) {
                    std::_Exit(::getpid() == 2 ? body() : kNotPidTwo);
                }
                int second_status = kNoNamespace << 8;
                if (second > 0) {
                    ::waitpid(second, &second_status, 0);
                }
                std::_Exit(::write(channel[1], &second_status, sizeof second_status) == sizeof second_status ? 0 : 1);
            }
            int init_status = 0;
            if (init > 0 && ::waitpid(init, &init_status, 0) == init && WIFEXITED(init_status) &&
                WEXITSTATUS(init_status) == 0) {
                std::_Exit(0);
            }
        }
        std::_Exit(::write(channel[1], &status, sizeof status) == sizeof status ? 0 : 1);
    }
    ::close(channel[1]);
    int status = -1;
    if (outer < 0 || ::read(channel[0], &status, sizeof status) != sizeof status) {
        status = -1;
    }
    ::close(channel[0]);
    if (outer > 0) {
        int ignored = 0;
        ::waitpid(outer, &ignored, 0);
    }
    return status;
}

// A swap killed at each step, and the next open made by a process with the
// same pid (pid 2 of a pid namespace each time): the swap is the ended
// process's, not the live one's. The open finishes it when its image was
// whole (the presets after the change), and the change after it reaches
// the file with the rest; nothing is left beside the store.
TEST(StoreSwapKillTest, AKilledSwapIsToldFromALiveOneWhenItsPidIsHandedOutAgain)
{
    PAGORA_SKIP_UNLESS_ROOT("a pid namespace of its own needs root, as scripts/test runs the tests");
    struct Case {
        const char* swap_step; // where the writer dies
        bool whole;            // the image was whole by then: the next open shows it
    };
    const Case cases[] = {{"fresh made", false}, {"fresh filled", false}, {"named whole", true},
                          {"kept aside", true},  {"in place", true},      {"folder synced", true}};
    RecordsById after = ReaderRecords();
    after[1]["SIZE"] = "9";
    const long tick_ms = 1000 / ::sysconf(_SC_CLK_TCK) + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("killed at \"") + c.swap_step + "\"");
        const DamagedStore damaged;
        const pndk::db::KeyValueStorageOptions& options = damaged.options;

        const int killed = WaitStatusAsPidTwo([&options, &c] {
            ChangeUntilKilledAt(options, c.swap_step);
            return static_cast<int>(kNotKilled);
        });
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL)
            << "pid 2 of the first namespace was not killed by its swap: wait status " << killed
            << " (exit codes: 3 not pid 2, 4 no namespace, 5 not killed)";
        // Pid 2 of the next namespace starts later, as every later process
        // with that pid does.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * tick_ms));

        const int reopened = WaitStatusAsPidTwo([&options, &after] {
            const auto store = OpenStoreMovingDamagedFileAside(options);
            const RecordsById seen = MemoryOf(*store);
            // And it goes on: a change reaches the file.
            store->SetValue(2, "SIZE", std::string("4"));
            return static_cast<int>(seen == after ? kAfter : seen == ReaderRecords() ? kBefore : kNeither);
        });
        ASSERT_TRUE(WIFEXITED(reopened)) << "wait status " << reopened;
        EXPECT_EQ(WEXITSTATUS(reopened), c.whole ? kAfter : kBefore)
            << "what the open showed (0 after the change, 1 before it, 2 neither, 3 not pid 2, 4 no namespace)";
        EXPECT_TRUE(NamesBeside(options.path, ".fresh-").empty()) << "a half-made fresh file was left";
        EXPECT_TRUE(NamesBeside(options.path, ".whole-").empty()) << "a whole store was left unused";
        EXPECT_EQ(NamesBeside(options.path, ".damaged-").size(), 1u) << "the damaged file is kept aside once";
        RecordsById last = RecordsInFile(options);
        EXPECT_EQ(last[2]["SIZE"], "4") << "the change after the open is lost";
        last[2].erase("SIZE");
        EXPECT_EQ(last, c.whole ? after : ReaderRecords());
    }
}

// This process's start time in clock ticks since boot, as /proc gives it.
std::string OwnStartTime()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number) {
        fields >> field;
    }
    return field;
}

// What a swap left when the store's path names nothing (an earlier version
// removed the damaged file before the fresh one took its place, or the file
// went otherwise): the next open decides by what the file left holds. A
// whole image takes the store's place; a half-made file goes, as nothing
// whole is lost with it; a whole file older than the store goes too. A
// file is the ended owner's whatever pid this process has; one that this
// very process named (another of its stores is swapping) stays.
TEST(StoreSwapKillTest, AnOpenFinishesOrDiscardsALeftSwapByWhatItsFileHolds)
{
    enum class Left { Whole, FreshHoldingTheImage, HalfFresh, WholeOlderThanTheStore };
    enum class Owner {
        Ended,         // by the pid of an ended process, as an earlier version named it
        OurPid,        // by the pid alone, which this process has now (after a reboot)
        UsLastBoot,    // by this process's pid and start time, of another boot
        ThisProcess,   // by this process
    };
    struct Case {
        const char* name;
        Left left;
        Owner owner;
    };
    const Case cases[] = {
        {"a whole file, no store", Left::Whole, Owner::Ended},
        {"a fresh file holding the image, no store", Left::FreshHoldingTheImage, Owner::Ended},
        {"a half-made fresh file, no store", Left::HalfFresh, Owner::Ended},
        {"a whole file older than the store", Left::WholeOlderThanTheStore, Owner::Ended},
        {"a whole file named by this process's pid alone, no store", Left::Whole, Owner::OurPid},
        {"a whole file of another boot named as this process, no store", Left::Whole, Owner::UsLastBoot},
        {"a whole file of this process, no store", Left::Whole, Owner::ThisProcess},
    };
    const pid_t ended = EndedProcessId();
    ASSERT_NE(-1, ended);
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
    ASSERT_EQ(boot.size(), 32u);
    const std::string us = std::to_string(::getpid()) + "-" + OwnStartTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const pndk::db::KeyValueStorageOptions options = StoreOptions(root);
        const std::string owner = c.owner == Owner::Ended         ? std::to_string(ended)
                                  : c.owner == Owner::OurPid      ? std::to_string(::getpid())
                                  : c.owner == Owner::UsLastBoot  ? us + "-" + std::string(32, '0')
                                                                  : us + "-" + boot;
        const std::string name = options.path + (c.left == Left::Whole || c.left == Left::WholeOlderThanTheStore
                                                     ? ".whole-"
                                                     : ".fresh-") +
                                 owner;
        pndk::db::KeyValueStorageOptions left = options;
        left.path = name;
        if (c.left == Left::HalfFresh) {
            // Its table made, its image never committed.
            pndk::db::KeyValueStorageSQLite(left.path, left.table_name, 0, 0);
        } else {
            WriteRecords(left, ReaderRecords());
        }
        RecordsById expected = c.left == Left::HalfFresh || c.owner == Owner::ThisProcess ? RecordsById{}
                                                                                           : ReaderRecords();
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
        EXPECT_EQ(std::filesystem::exists(name), c.owner == Owner::ThisProcess);
        EXPECT_TRUE(NamesBeside(options.path, ".damaged-").empty());
        EXPECT_EQ(RecordsInFile(options), expected);
    }
}

} // namespace
} // namespace core
} // namespace psdk
