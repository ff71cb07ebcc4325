#pragma once

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <exception>

namespace pndk {
namespace db {

enum class Failure {
    Refused,   // the database will not take this change: dropped
    Transient, // the file is locked, full or failing for now: tried again
    FileLost,  // the file is damaged or was moved away: replaced
};

// What a failure of the in-memory store's table means for the change.
inline Failure Classify(const std::exception& error)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (sqlite == nullptr) {
        return Failure::Refused;
    }
    switch (sqlite->getErrorCode() & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Failure::FileLost;
    case SQLITE_READONLY:
        // Another process kept the file aside under a new name: this
        // connection still holds the old one, which SQLite no longer writes.
        return sqlite->getExtendedErrorCode() == SQLITE_READONLY_DBMOVED ? Failure::FileLost : Failure::Transient;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
        return Failure::Transient;
    default:
        return Failure::Refused;
    }
}

// Whether a failure is the storage failing a read or a write, or a file that
// looked damaged: faults a look a moment later may no longer meet. Full
// storage and a lock held past the busy time-out are not over so soon.
inline bool MayPassSoon(const std::exception_ptr& failure)
{
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const SQLite::Exception& error) {
        const int code = error.getErrorCode() & 0xff;
        return code == SQLITE_IOERR || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    } catch (...) {
        return false;
    }
}

} // namespace db
} // namespace pndk
