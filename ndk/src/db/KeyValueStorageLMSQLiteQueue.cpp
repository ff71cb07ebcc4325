// The write-behind queue: the worker's side of the store.
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";
const char kTaskFailedTag[] = "KeyValueStorageExecutor task failed due to exception: ";

enum class Failure {
    Refused,   // the database will not take this change: dropped
    Transient, // the file is locked, full or failing for now: tried again
    FileLost,  // the file is damaged or was moved away: replaced
};

Failure Classify(const std::exception& error)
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

} // namespace

void KeyValueStorageLMSQLite::Post(Step apply)
{
    if (!executor_) {
        return;
    }
    if (gathering_) {
        gathered_.push_back(std::move(apply));
        return;
    }
    Change change{++posted_, std::move(apply), nullptr};
    executor_->Post([this, change = std::move(change)]() mutable { Apply(std::move(change)); });
}

void KeyValueStorageLMSQLite::Settle(Change& change, std::exception_ptr failure)
{
    if (!change.outcome) {
        return;
    }
    if (failure) {
        change.outcome->set_exception(failure);
    } else {
        change.outcome->set_value();
    }
    change.outcome.reset();
}

void KeyValueStorageLMSQLite::Apply(Change change)
{
    if (change.sequence <= written_through_) {
        // In the table already, through an image of memory.
        Settle(change, nullptr);
        return;
    }
    const std::uint64_t sequence = change.sequence;
    const bool transaction = change.outcome != nullptr;
    unwritten_.push_back(std::move(change));
    if (CatchUp() || !transaction || unwritten_.empty() || unwritten_.back().sequence != sequence) {
        return;
    }
    // Earlier changes wait for a cause that may pass. A Transaction does not
    // wait behind them: its caller hears of it now and puts memory back.
    Change waiting = std::move(unwritten_.back());
    unwritten_.pop_back();
    Settle(waiting, failure_ ? failure_
                             : std::make_exception_ptr(std::runtime_error(
                                   "earlier changes to table " + table_name_ + " are not written yet")));
}

bool KeyValueStorageLMSQLite::CatchUp()
{
    // Each file replacement is tried twice at most per call, so a replacer
    // that hands back another damaged file cannot keep the worker here.
    int replacements = 0;
    for (;;) {
        bool writing_image = false;
        try {
            if (image_owed_) {
                writing_image = true;
                if (!WriteImage()) {
                    failure_ = nullptr;
                    return false;
                }
                writing_image = false;
            }
            while (!unwritten_.empty()) {
                Change& next = unwritten_.front();
                if (next.sequence > written_through_) {
                    next.apply(*sqlite_);
                }
                Change done = std::move(next);
                unwritten_.pop_front();
                Settle(done, nullptr);
            }
            if (failing_) {
                failing_ = false;
                failure_ = nullptr;
                core::Logger::Log(3, kTag, "Table %s of %s is written again", table_name_.c_str(), path_.c_str());
            }
            return true;
        } catch (const std::exception& e) {
            const Failure failure = Classify(e);
            if (failure == Failure::FileLost && replacements < 2) {
                ++replacements;
                if (ReplaceFile(e.what())) {
                    continue;
                }
            }
            if (!writing_image && (failure == Failure::Refused || unwritten_.front().outcome)) {
                // A refused change is dropped whole, a batch with all it
                // queued. A Transaction is never kept for a later try,
                // whatever the cause: its caller hears it and undoes it.
                Change dropped = std::move(unwritten_.front());
                unwritten_.pop_front();
                sqlite_->AbandonTransaction();
                if (dropped.outcome) {
                    Settle(dropped, std::current_exception());
                } else {
                    // The database's text is printed as it is, never used as a format.
                    core::Logger::Log(2, kTaskFailedTag, "%s", e.what());
                }
                continue;
            }
            failure_ = std::current_exception();
            if (!failing_) {
                failing_ = true;
                core::Logger::Log(2, kTag,
                                  "Writing to table %s of %s failed (%s); %zu changes stay queued and are tried "
                                  "again with the next change and at close",
                                  table_name_.c_str(), path_.c_str(), e.what(), unwritten_.size());
            }
            return false;
        }
    }
}

} // namespace db
} // namespace pndk
