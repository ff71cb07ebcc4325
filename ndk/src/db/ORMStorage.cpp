#include "ORMStorage.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <map>
#include <stdexcept>

namespace pndk {
namespace db {

namespace {

// SQLite's affinity rules for a declared column type.
enum class TypeClass { Integer, Text, Blob, Real, Numeric };

TypeClass ClassOf(std::string type)
{
    for (char& c : type) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT")) {
        return TypeClass::Integer;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        return TypeClass::Text;
    }
    if (type.empty() || has("BLOB")) {
        return TypeClass::Blob;
    }
    if (has("REAL") || has("FLOA") || has("DOUB")) {
        return TypeClass::Real;
    }
    return TypeClass::Numeric;
}

struct ExpectedColumn {
    TypeClass type;
    int primary_key_position;
};

const std::map<std::string, ExpectedColumn>& ExpectedColumns()
{
    // Key leads the primary key, ID follows; all three NOT NULL, no default.
    static const std::map<std::string, ExpectedColumn> columns = {
        {"ID", {TypeClass::Integer, 2}},
        {"Key", {TypeClass::Text, 1}},
        {"Value", {TypeClass::Text, 0}},
    };
    return columns;
}

} // namespace

std::string QuoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

ORMStorage::ORMStorage(const std::string& path, const std::string& table_name)
    : path_(path), table_name_(table_name), quoted_table_(QuoteIdentifier(table_name))
{
}

void ORMStorage::SetOpenHook(std::function<void(SQLite::Database&)> hook)
{
    open_hook_ = std::move(hook);
}

SQLite::Database& ORMStorage::Database() const
{
    if (!database_) {
        throw std::logic_error("SQLite storage used before it was opened");
    }
    return *database_;
}

void ORMStorage::Open()
{
    // The store above uses its connection from one thread at a time, so
    // SQLite's own locking around every call (a recursive mutex taken for
    // each step and each column read) guards nothing and is left out.
    database_ =
        std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    // Another process may hold the file's lock while it writes (two programs
    // on one store, or a reader's own tools): waiting a few seconds lets its
    // transaction finish instead of failing the statement at once.
    database_->setBusyTimeout(busy_timeout_ms_);
    if (open_hook_) {
        open_hook_(*database_);
    }

    bool exists = false;
    if (TableHasExpectedLayout(*database_, table_name_, exists)) {
        return;
    }
    if (!exists) {
        CreateTable();
        return;
    }
    SQLite::Transaction transaction(*database_);
    database_->exec("DROP TABLE " + quoted_table_);
    CreateTable();
    transaction.commit();
}

bool TableHasExpectedLayout(SQLite::Database& database, const std::string& table_name, bool& exists)
{
    SQLite::Statement query(database,
                            "SELECT \"name\", \"type\", \"notnull\", \"dflt_value\", \"pk\" FROM pragma_table_info(?)");
    query.bind(1, table_name);
    const auto& expected = ExpectedColumns();
    std::size_t matched = 0;
    exists = false;
    bool layout_ok = true;
    while (query.executeStep()) {
        exists = true;
        const std::string name = query.getColumn(0).getString();
        const auto column = expected.find(name);
        if (column == expected.end()) {
            layout_ok = false;
            continue;
        }
        ++matched;
        const bool same = ClassOf(query.getColumn(1).getString()) == column->second.type &&
                          query.getColumn(2).getInt() == 1 && query.getColumn(3).isNull() &&
                          query.getColumn(4).getInt() == column->second.primary_key_position;
        if (!same) {
            layout_ok = false;
        }
    }
    return exists && layout_ok && matched == expected.size();
}

void ORMStorage::CreateTable()
{
    database_->exec("CREATE TABLE " + quoted_table_ +
                    " ( \"ID\" INTEGER NOT NULL , \"Key\" TEXT NOT NULL , \"Value\" TEXT NOT NULL , "
                    "PRIMARY KEY(\"Key\", \"ID\")) ");
}

std::shared_ptr<ORMStorage> CreateStorage(const std::string& path, const std::string& table_name)
{
    return std::make_shared<ORMStorage>(path, table_name);
}

} // namespace db
} // namespace pndk
