#pragma once

#include <SQLiteCpp/Database.h>

#include <functional>
#include <memory>
#include <string>

namespace pndk {
namespace db {

// The one connection of an SQLite store and the layout of its table. The
// table name only ever enters SQL as a quoted identifier; every value is a
// bound parameter. Like the store, one thread at a time: the connection is
// opened without SQLite's own locking.
class ORMStorage {
public:
    ORMStorage(const std::string& path, const std::string& table_name);

    // Runs on the connection right after it is opened.
    void SetOpenHook(std::function<void(SQLite::Database&)> hook);
    // How long a statement waits for another connection's lock; before Open.
    void SetBusyTimeout(int milliseconds) { busy_timeout_ms_ = milliseconds; }

    // Opens the connection (read-write, created when missing) and makes
    // sure the table exists with the expected layout; a table of any other
    // layout is dropped and created again, empty.
    void Open();

    SQLite::Database& Database() const;
    // The table name as an SQL identifier, ready to paste into a statement.
    const std::string& Table() const { return quoted_table_; }

private:
    void CreateTable();

    std::string path_;
    std::string table_name_;
    std::string quoted_table_;
    std::function<void(SQLite::Database&)> open_hook_;
    int busy_timeout_ms_ = 5000;
    std::unique_ptr<SQLite::Database> database_;
};

// Whether `database` holds `table_name` (`exists`) and, when it does, with
// the layout above; reads the schema only.
bool TableHasExpectedLayout(SQLite::Database& database, const std::string& table_name, bool& exists);

std::shared_ptr<ORMStorage> CreateStorage(const std::string& path, const std::string& table_name);

// `name` between double quotes, inner double quotes doubled.
std::string QuoteIdentifier(const std::string& name);

} // namespace db
} // namespace pndk
