// Batches and transactions: changes that reach the table as one.
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <exception>
#include <future>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";

} // namespace

bool KeyValueStorageLMSQLite::BeginTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_transaction_) {
        return false;
    }
    in_transaction_ = true;
    Post([](KeyValueStorageSQLite& sqlite) { sqlite.BeginTransaction(); });
    return true;
}

bool KeyValueStorageLMSQLite::InTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return in_transaction_;
}

bool KeyValueStorageLMSQLite::EndTransaction()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_transaction_) {
        return false;
    }
    if (gathering_) {
        // A Transaction's batch is ended by the Transaction alone.
        return false;
    }
    in_transaction_ = false;
    // A batch the table cannot take for now stays queued whole.
    Post([](KeyValueStorageSQLite& sqlite) { sqlite.EndTransactionOrKeepBatch(); });
    return true;
}

bool KeyValueStorageLMSQLite::Transaction(std::function<bool()> work)
{
    if (!work) {
        return false;
    }
    // What memory held before, to put back when the table does not take the
    // changes: memory and file must never tell two stories afterwards.
    RecordsById records_before;
    std::unordered_map<int, PendingDelete> pending_before;
    bool nested = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (in_transaction_) {
            nested = true;
        } else {
            records_before = records_;
            pending_before = pending_deletes_;
            in_transaction_ = true;
            gathering_ = true;
        }
    }
    if (nested) {
        // The open batch is the unit; whoever opened it ends it.
        return work();
    }

    bool done = false;
    try {
        done = work();
    } catch (...) {
        Undo(std::move(records_before), std::move(pending_before));
        throw;
    }
    if (!done) {
        Undo(std::move(records_before), std::move(pending_before));
        return false;
    }

    // The steps reach the worker as one change, after everything queued
    // before them; its outcome comes back here.
    std::future<void> written;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        in_transaction_ = false;
        gathering_ = false;
        std::vector<Step> steps;
        steps.swap(gathered_);
        if (!executor_ || steps.empty()) {
            return true;
        }
        auto outcome = std::make_shared<std::promise<void>>();
        written = outcome->get_future();
        Change change{++posted_,
                      [steps = std::move(steps)](KeyValueStorageSQLite& sqlite) {
                          sqlite.BeginTransaction();
                          for (const Step& step : steps) {
                              step(sqlite);
                          }
                          // Closes the batch also when it fails.
                          sqlite.EndTransaction();
                      },
                      std::move(outcome), IdKeyValue{}};
        executor_->Post([this, change = std::move(change)]() mutable { Apply(std::move(change)); });
    }
    try {
        written.get();
    } catch (const std::exception& error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_ = std::move(records_before);
            pending_deletes_ = std::move(pending_before);
        }
        core::Logger::Log(2, kTag, "Changes to table %s were not written and are undone: %s", table_name_.c_str(),
                          error.what());
        throw;
    }
    return true;
}

void KeyValueStorageLMSQLite::Undo(RecordsById records, std::unordered_map<int, PendingDelete> pending_deletes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_ = std::move(records);
    pending_deletes_ = std::move(pending_deletes);
    in_transaction_ = false;
    gathering_ = false;
    gathered_.clear();
}

} // namespace db
} // namespace pndk
