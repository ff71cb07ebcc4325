#include "core/StoreFile.h"

#include "StoreFileTestSupport.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include "pndk/db/KeyValueStorageSQLite.h"

#include <SQLiteCpp/Database.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace psdk {
namespace core {
namespace {

std::string Content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Two processes find one damaged store: the first keeps it aside and starts
// a fresh store there; the second, late, must leave that fresh store be.
TEST(StoreFileTest, MoveFileAsideMovesOnlyTheFileItExamined)
{
    TestRoot root;
    const std::string path = root.path() + "/var/local/store.db";
    std::ofstream(path, std::ios::binary) << "damaged";
    const FileIdentity examined = IdentifyFile(path);
    ASSERT_TRUE(examined.exists);

    std::string first;
    ASSERT_TRUE(MoveFileAside(path, examined, &first));
    EXPECT_EQ("damaged", Content(first));
    std::ofstream(path, std::ios::binary) << "fresh";

    std::string second;
    EXPECT_FALSE(MoveFileAside(path, examined, &second));
    EXPECT_EQ("fresh", Content(path));
    int names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.path() + "/var/local")) {
        names += entry.path().filename().string().rfind("store.db.damaged-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(1, names);
}

// A writer killed inside its transaction, once part of it reached the file,
// leaves its journal beside the file: the store opens with the journal
// rolled back, as before the write, and nothing is taken for damage.
TEST(StoreFileTest, AStoreAWriterLeftHalfWrittenOpensAsBeforeTheWrite)
{
    TestRoot root;
    pndk::db::KeyValueStorageOptions options;
    options.path = root.path() + "/var/local/store.db";
    options.table_name = "Records";
    pndk::db::KeyValueStorageSQLite(options).SetValue(1, "NAME", std::string("Evening"));
    const pid_t writer = ::fork();
    ASSERT_NE(-1, writer);
    if (writer == 0) {
        SQLite::Database database(options.path, SQLite::OPEN_READWRITE);
        // A cache of one page: the transaction's pages go to the file early.
        database.exec("PRAGMA cache_size = 1");
        database.exec("BEGIN");
        database.exec("UPDATE \"Records\" SET \"Value\" = 'half'");
        for (int id = 2; id < 40; ++id) {
            database.exec("INSERT INTO \"Records\" VALUES (" + std::to_string(id) + ", 'k', hex(zeroblob(1000)))");
        }
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(writer, ::waitpid(writer, &status, 0));
    ASSERT_TRUE(std::filesystem::exists(options.path + "-journal"));

    const auto store = OpenStoreMovingDamagedFileAside(options);
    std::string name;
    store->GetValue(1, "NAME", &name);
    EXPECT_EQ("Evening", name);
    for (const auto& entry : std::filesystem::directory_iterator(root.path() + "/var/local")) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".damaged-")) << entry.path();
    }
}

// A process killed while it filled a fresh store leaves it under its own
// name: the next open removes it, but never one of a process still alive.
TEST(StoreFileTest, FreshStoresOfEndedProcessesAreRemovedAtOpen)
{
    TestRoot root;
    pndk::db::KeyValueStorageOptions options;
    options.path = root.path() + "/var/local/store.db";
    options.table_name = "Records";
    pndk::db::KeyValueStorageSQLite(options).SetValue(1, "NAME", std::string("Evening"));
    const pid_t ended = EndedProcessId();
    ASSERT_NE(-1, ended);
    const std::string left = options.path + ".fresh-" + std::to_string(ended);
    const std::string alive = options.path + ".fresh-" + std::to_string(::getppid());
    const std::string other = options.path + ".fresh-notapid";
    for (const std::string& path : {left, left + "-journal", alive, other}) {
        std::ofstream(path, std::ios::binary) << "half";
    }

    const auto store = OpenStoreMovingDamagedFileAside(options);
    std::string name;
    store->GetValue(1, "NAME", &name);
    EXPECT_EQ("Evening", name);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(left + "-journal"));
    EXPECT_TRUE(std::filesystem::exists(alive));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// Run only by the case below, in a process of its own: it fails on purpose
// while the library's log is captured.
TEST(LibraryLogTest, DISABLED_FailsWhileTheLogIsCaptured)
{
    LibraryLog log;
    EXPECT_EQ(1, 2) << "the reason of this failure";
}

TEST(LibraryLogTest, AFailureWhileTheLogIsCapturedStillPrintsItsReason)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_also_run_disabled_tests "
                                "--gtest_filter=LibraryLogTest.DISABLED_FailsWhileTheLogIsCaptured 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
        output.append(buffer, got);
    }
    EXPECT_NE(0, ::pclose(child));
    EXPECT_TRUE(Contains(output, "the reason of this failure")) << output;
}

} // namespace
} // namespace core
} // namespace psdk
