#pragma once

#include "ManagerTestSupport.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The updater and its handler look at HOME (the iOS folders) and the working
// folder (the migration data file), both process-wide: these tests have a
// binary of their own, and each test points both at folders of its private
// device root.
namespace psdk {
namespace presets {

class UpdateTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        home_ = root_.path() + "/home";
        work_ = root_.path() + "/work";
        std::filesystem::create_directories(home_ + "/Documents");
        std::filesystem::create_directories(work_);
        if (const char* home = std::getenv("HOME")) {
            saved_home_ = home;
        }
        ASSERT_EQ(0, ::setenv("HOME", home_.c_str(), 1));
        saved_work_ = std::filesystem::current_path();
        std::filesystem::current_path(work_);
    }

    void TearDown() override
    {
        std::filesystem::current_path(saved_work_);
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        ManagerTest::TearDown();
    }

    std::string OldFolder() const { return home_ + "/Documents/"; }
    std::string NewFolder() const { return home_ + "/Library/PSDK/"; }

    std::string home_;
    std::string work_;
    std::optional<std::string> saved_home_;
    std::filesystem::path saved_work_;
};

// Writes records into a key-value store file as the library opens it.
inline void SeedStore(const std::string& path, const std::string& table,
                      const std::vector<std::tuple<int, std::string, std::string>>& values)
{
    pndk::db::KeyValueStorageOptions options;
    options.path = path;
    options.table_name = table;
    options.database_flags |= pndk::db::DatabaseFlagAsyncWrite;
    pndk::db::KeyValueStorageLMSQLite store(options);
    for (const auto& value : values) {
        store.SetValue(std::get<0>(value), std::get<1>(value), std::get<2>(value));
    }
}

// Every (ID, Key, Value) row of the version store, read with SQLite itself.
inline std::vector<Row> VersionRows(const std::string& path)
{
    std::vector<Row> rows;
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(database, "SELECT ID, Key, Value FROM \"PSDKUpdates\" ORDER BY ID, Key");
    while (query.executeStep()) {
        rows.emplace_back(query.getColumn(0).getInt(), query.getColumn(1).getString(),
                          query.getColumn(2).getString());
    }
    return rows;
}

inline std::string FileBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

inline bool Exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

} // namespace presets
} // namespace psdk
