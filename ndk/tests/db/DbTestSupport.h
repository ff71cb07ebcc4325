#pragma once

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace pndk {
namespace db {
namespace testing {

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ndk-db-XXXXXX";
        if (mkdtemp(&pattern[0])) {
            path_ = pattern;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Rows of `table` as seen by a connection of our own.
inline int CountRows(const std::string& file, const std::string& table)
{
    SQLite::Database database(file, SQLite::OPEN_READONLY, 5000);
    SQLite::Statement query(database, "SELECT COUNT(*) FROM \"" + table + "\"");
    query.executeStep();
    return query.getColumn(0).getInt();
}

inline void Exec(const std::string& file, const std::string& sql)
{
    SQLite::Database database(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    database.exec(sql);
}

} // namespace testing
} // namespace db
} // namespace pndk
