// The write-behind queue: the worker's side of the store.
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "KeyValueFailure.h"
#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageExecutor.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace pndk {
namespace db {

namespace {

const char kTag[] = "KeyValueStorageLMSQLite";
const char kTaskFailedTag[] = "KeyValueStorageExecutor task failed due to exception: ";

// The write-behind stores of the process whose last try left something
// owed. Never destroyed: a store may leave it during the process's exit.
std::mutex& OwingMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<KeyValueStorageLMSQLite*>& Owing()
{
    static auto* owing = new std::set<KeyValueStorageLMSQLite*>;
    return *owing;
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
    Change change{++posted_, std::move(apply), nullptr, IdKeyValue{}};
    executor_->Post([this, change = std::move(change)]() mutable { Apply(std::move(change)); });
}

void KeyValueStorageLMSQLite::PostWrite(const IdKeyValue& record)
{
    if (!executor_) {
        return;
    }
    if (gathering_) {
        gathered_.push_back([record](KeyValueStorageSQLite& sqlite) { sqlite.SetValue(record); });
        return;
    }
    Change change{++posted_, nullptr, nullptr, record};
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
    const std::uint64_t sequence = change.sequence;
    if (sequence <= written_through_) {
        // In the table already, through an image of memory.
        Settle(change, nullptr);
        NoteOutcome();
        return;
    }
    if (image_owed_ && (!change.outcome || file_untouched_)) {
        // Memory holds the change, and the image owed carries it to the
        // table whole. Its caller hears of it once the try is over.
        CatchUp();
        Settle(change, nullptr);
        NoteOutcome();
        return;
    }
    const bool transaction = change.outcome != nullptr;
    Enqueue(std::move(change));
    if (CatchUp() || !transaction || unwritten_.empty() || unwritten_.back().sequence != sequence) {
        NoteOutcome();
        return;
    }
    // Earlier changes wait for a cause that may pass. A Transaction does not
    // wait behind them: its caller hears of it now and puts memory back.
    Change waiting = std::move(unwritten_.back());
    unwritten_.pop_back();
    Settle(waiting, failure_ ? failure_
                             : std::make_exception_ptr(std::runtime_error(
                                   "earlier changes to table " + table_name_ + " are not written yet")));
    NoteOutcome();
}

void KeyValueStorageLMSQLite::RetryOwed()
{
    retry_posted_ = false;
    if (!unwritten_.empty() || image_owed_) {
        CatchUp();
    }
    NoteOutcome();
}

void KeyValueStorageLMSQLite::TimeRetry(bool owes)
{
    if (!executor_) {
        return;
    }
    if (owes) {
        // Replaces a try timed before: this one has just failed.
        retry_timed_ = true;
        executor_->PostAfter(retry_pause_, [this] { RetryOwed(); });
        retry_pause_ = std::min(retry_pause_ * 2, kLongestRetryPause);
        return;
    }
    retry_pause_ = kFirstRetryPause;
    if (retry_timed_) {
        retry_timed_ = false;
        executor_->CancelTimed();
    }
}

void KeyValueStorageLMSQLite::NoteOutcome(bool closing)
{
    const bool owes = !unwritten_.empty() || image_owed_;
    owes_ = owes;
    if (!closing) {
        // A store nobody changes any more reaches its file all the same.
        TimeRetry(owes);
    }
    std::lock_guard<std::mutex> lock(OwingMutex());
    std::set<KeyValueStorageLMSQLite*>& owing = Owing();
    if (owes) {
        if (closing) {
            owing.erase(this);
        } else {
            owing.insert(this);
        }
        return;
    }
    owing.erase(this);
    // This store has just reached its file: whatever held the others back
    // (full storage, most often) may have passed. A store in the set has not
    // yet left it in its destructor, so its executor is still there; one
    // that is stopping drops the task. One try waits at a time: a store
    // slow to try (a second look at a failing file) gathers no queue.
    for (KeyValueStorageLMSQLite* other : owing) {
        if (!other->retry_posted_.exchange(true)) {
            other->executor_->Post([other] { other->RetryOwed(); });
        }
    }
}

void KeyValueStorageLMSQLite::Enqueue(Change change)
{
    if (change.apply || change.outcome) {
        // Writes do not pass a change of another kind.
        waiting_writes_.clear();
        unwritten_.push_back(std::move(change));
        return;
    }
    const auto key = std::make_pair(static_cast<int>(change.record.id), change.record.key);
    const auto waiting = waiting_writes_.find(key);
    if (waiting != waiting_writes_.end()) {
        // Only writes of other records since: the latest value is the one
        // the table needs, and its place in the queue does not matter.
        waiting->second->record.value = std::move(change.record.value);
        waiting->second->sequence = change.sequence;
        return;
    }
    unwritten_.push_back(std::move(change));
    waiting_writes_.emplace(key, std::prev(unwritten_.end()));
}

KeyValueStorageLMSQLite::Change KeyValueStorageLMSQLite::Dequeue()
{
    Change done = std::move(unwritten_.front());
    if (!done.apply && !done.outcome) {
        const auto waiting =
            waiting_writes_.find(std::make_pair(static_cast<int>(done.record.id), done.record.key));
        if (waiting != waiting_writes_.end() && waiting->second == unwritten_.begin()) {
            waiting_writes_.erase(waiting);
        }
    }
    unwritten_.pop_front();
    return done;
}

void KeyValueStorageLMSQLite::LeaveToImage()
{
    waiting_writes_.clear();
    for (auto change = unwritten_.begin(); change != unwritten_.end();) {
        if (change->outcome && !file_untouched_) {
            ++change;
            continue;
        }
        Settle(*change, nullptr);
        change = unwritten_.erase(change);
    }
    if (sqlite_) {
        // What a batch of the old queue held is in the image.
        sqlite_->AbandonTransaction();
    }
}

bool KeyValueStorageLMSQLite::CatchUp()
{
    // One file replacement at most per try: a replacement that failed stays
    // owed and is tried again at the next try (timed, with a change or at
    // close), never at once on the strength of the same passing fault (the file it has just
    // put in place would be the next one kept aside).
    int replacements = 0;
    for (;;) {
        bool writing_image = false;
        try {
            if (image_owed_) {
                writing_image = true;
                if (!WriteImage()) {
                    if (!replace_owed_) {
                        failure_ = nullptr;
                    }
                    return false;
                }
                writing_image = false;
                file_untouched_ = false;
            }
            if (!unwritten_.empty() && !sqlite_) {
                Attach();
            }
            while (!unwritten_.empty()) {
                Change& next = unwritten_.front();
                if (next.sequence > written_through_) {
                    if (next.apply) {
                        next.apply(*sqlite_);
                    } else {
                        sqlite_->SetValue(next.record);
                    }
                    file_untouched_ = false;
                }
                Change done = Dequeue();
                Settle(done, nullptr);
            }
            if (failing_) {
                failing_ = false;
                failure_ = nullptr;
                core::Logger::Log(3, kTag, "Table %s of %s is written again", table_name_.c_str(), path_.c_str());
            }
            told_.clear();
            image_told_ = false;
            return true;
        } catch (const std::exception& e) {
            const Failure failure = Classify(e);
            if (failure == Failure::FileLost && replacements < 1 && !replace_owed_) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (replacer_) {
                    ++replacements;
                    // The damaged file stays the store's until a fresh one
                    // holds the whole image; the changes queued are in it.
                    replace_owed_ = true;
                    replace_reason_ = e.what();
                    image_owed_ = true;
                    failure_ = std::current_exception();
                    LeaveToImage();
                    continue;
                }
            }
            if (failure == Failure::Transient && file_untouched_ && !replace_owed_) {
                // Nothing the file holds is this store's alone: memory, written
                // whole once the file takes it, is the store.
                image_owed_ = true;
                LeaveToImage();
                writing_image = true;
            } else if (!writing_image && !unwritten_.empty() &&
                       (failure == Failure::Refused || unwritten_.front().outcome)) {
                // A refused change is dropped whole, a batch with all it
                // queued. A Transaction is never kept for a later try,
                // whatever the cause: its caller hears it and undoes it.
                Change dropped = Dequeue();
                waiting_writes_.clear();
                // What a batch held goes with it.
                std::vector<IdKeyValue> lost;
                if (sqlite_) {
                    lost = sqlite_->BatchWrites();
                    sqlite_->AbandonTransaction();
                }
                if (dropped.outcome) {
                    Settle(dropped, std::current_exception());
                } else {
                    // The database's text is printed as it is, never used as a format.
                    core::Logger::Log(2, kTaskFailedTag, "%s", e.what());
                    if (!dropped.apply) {
                        lost.push_back(dropped.record);
                    }
                    TellOwed(true, e.what(), std::move(lost));
                }
                continue;
            }
            failure_ = std::current_exception();
            if (!failing_) {
                failing_ = true;
                if (writing_image) {
                    core::Logger::Log(2, kTag,
                                      "Writing the records in memory to table %s of %s failed (%s); they are "
                                      "tried again shortly, with the next change and at close",
                                      table_name_.c_str(), path_.c_str(), e.what());
                } else {
                    core::Logger::Log(2, kTag,
                                      "Writing to table %s of %s failed (%s); %zu changes stay queued and are "
                                      "tried again shortly, with the next change and at close",
                                      table_name_.c_str(), path_.c_str(), e.what(), unwritten_.size());
                }
            }
            TellOwed(false, e.what(), OwedRecordWrites());
            return false;
        }
    }
}

std::vector<IdKeyValue> KeyValueStorageLMSQLite::OwedRecordWrites() const
{
    std::vector<IdKeyValue> writes;
    if (sqlite_) {
        writes = sqlite_->BatchWrites();
    }
    for (const Change& change : unwritten_) {
        if (!change.apply && !change.outcome) {
            writes.push_back(change.record);
        }
    }
    return writes;
}

KeyValueStorageLMSQLite::Records KeyValueStorageLMSQLite::RecordsTheFileHolds(const std::vector<IdKeyValue>& writes)
{
    // An image owed means the file is not the store's yet: nothing it holds
    // counts.
    if (writes.empty() || image_owed_ || !sqlite_) {
        return {};
    }
    std::map<std::pair<int, std::string>, const std::string*> last;
    for (const IdKeyValue& write : writes) {
        last[std::make_pair(static_cast<int>(write.id), write.key)] = &write.value;
    }
    std::vector<std::pair<int, std::string>> records;
    for (const auto& record : last) {
        records.push_back(record.first);
    }
    std::map<std::pair<int, std::string>, std::string> in_file;
    try {
        sqlite_->GetValues(records, in_file);
    } catch (const std::exception& e) {
        // Unread, each is as lost as it looks.
        core::Logger::Log(2, kTag, "Reading table %s of %s for what is lost failed: %s", table_name_.c_str(),
                          path_.c_str(), e.what());
        return {};
    }
    // A value set back to what the file holds is not lost: the file has the
    // owner's last word.
    Records held;
    for (const auto& record : last) {
        const auto row = in_file.find(record.first);
        if (row != in_file.end() && row->second == *record.second) {
            held.insert(record.first);
        }
    }
    return held;
}

void KeyValueStorageLMSQLite::TellOwed(bool lost, const std::string& reason, std::vector<IdKeyValue> writes,
                                       const Records* held)
{
    OwedWritesListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = owed_listener_;
    }
    if (!listener) {
        return;
    }
    const Records read_here = lost && held == nullptr ? RecordsTheFileHolds(writes) : Records();
    if (held == nullptr) {
        held = &read_here;
    }
    OwedWrites owed;
    owed.lost = lost;
    owed.reason = reason;
    owed.image = image_owed_ && (lost || !image_told_);
    if (!lost) {
        image_told_ = image_told_ || image_owed_;
    }
    // Each record once, with the value the table was last asked to take;
    // after a failed try, only what was not told with that value.
    std::map<std::pair<int, std::string>, std::size_t> listed;
    std::vector<IdKeyValue> latest;
    for (IdKeyValue& write : writes) {
        const auto record = std::make_pair(static_cast<int>(write.id), write.key);
        const auto at = listed.find(record);
        if (at != listed.end()) {
            latest[at->second].value = std::move(write.value);
            continue;
        }
        listed.emplace(record, latest.size());
        latest.push_back(std::move(write));
    }
    for (IdKeyValue& write : latest) {
        const auto record = std::make_pair(static_cast<int>(write.id), write.key);
        if (held->count(record) != 0) {
            continue;
        }
        if (!lost) {
            const auto told = told_.find(record);
            if (told != told_.end() && told->second == write.value) {
                continue;
            }
            told_[record] = write.value;
        }
        owed.writes.push_back(std::move(write));
    }
    if (!owed.image && owed.writes.empty()) {
        return;
    }
    // Nothing of the listener may stop the worker or leave the destructor.
    try {
        listener(owed);
    } catch (const std::exception& error) {
        core::Logger::Log(2, kTag, "Telling of the writes table %s owes failed: %s", table_name_.c_str(),
                          error.what());
    } catch (...) {
        core::Logger::Log(2, kTag, "Telling of the writes table %s owes failed", table_name_.c_str());
    }
}

} // namespace db
} // namespace pndk
