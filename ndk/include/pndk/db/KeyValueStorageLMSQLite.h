#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pndk {
namespace db {

class KeyValueStorageExecutor;
class KeyValueStorageSQLite;

// Every record of one SQLite table held in memory: reads never touch the
// disk and no change waits for it. With DatabaseFlagAsyncWrite each change
// is repeated on the table, in order, by a worker thread (write-behind);
// without it the table is brought up to date when the store is destroyed
// (write-back). Safe to call from several threads; the destructor must be
// the last call.
//
// Write-behind failures: a change the database refuses for itself (a
// constraint, a value too big) is logged at level 2 and dropped; one that
// fails for a cause that may pass (the file locked past the busy time-out,
// a full disk, an I/O error) stays queued with every change after it, is
// logged at level 2 once, and is tried again with the next change, by
// itself (below) and at close; what is still unwritten then is logged at
// level 2 as lost, with the keys it wrote. Writes of
// one id and key that wait so, with no other kind of change between them,
// wait as one: the latest value. A batch
// (BeginTransaction to EndTransaction) counts as one change: the table takes
// all of it in one SQL transaction, or it stays queued whole, or, refused,
// is dropped whole. A Transaction is never kept queued: see there. A
// statement that finds the file damaged or moved away hands it to the file
// replacer (when one is set), which looks at it again and may find it sound
// after all: the store then goes on with it. Otherwise every record held in
// memory is written into a fresh table in one SQL transaction, and only then
// does that table take the damaged file's place. Until it could, the
// damaged file stays and the image of memory is owed, tried again as other
// owed writes are (one replacement per try); changes meanwhile need
// no queue of their own, the image carries them. Once the fresh file is in
// place it holds the image, whatever happens next: a connection to it that
// cannot be opened right then is opened at the next try.
//
// A store whose file holds nothing of its own yet (there is none, it is no
// regular file, it is empty, or its table holds no record) starts and goes
// on from memory when the file cannot be had for a cause that may pass: the
// image of memory is owed to it, as above, and a Transaction is accepted
// then too, since the image brings it to the file whole. A file that may
// hold records is never shadowed so: the constructor throws, and its caller
// decides (tries again, or fails the start). A file that could not be opened
// is opened again at the next try; should it then hold
// records this store never read (another process wrote them meanwhile),
// they are read into memory, the file's values winning as at an open, and
// the image written back whole (logged at level 2).
//
// What a passing cause holds back is tried again by the worker itself, with
// no change needed: half a second after the try that failed, then at
// doubling pauses of at most four seconds while the cause lasts, so that
// a store nobody changes any more reaches its file within seconds of room
// returning. Nothing is timed while nothing is owed. It is also tried
// again as soon as another store of the process has written something
// (room has returned, say).
class KeyValueStorageLMSQLite : public KeyValueStorage {
public:
    KeyValueStorageLMSQLite(const std::string& path, const std::string& table_name, unsigned long database_size,
                            unsigned int database_flags);
    explicit KeyValueStorageLMSQLite(const KeyValueStorageOptions& options);
    ~KeyValueStorageLMSQLite() override;

    KeyValueStorageLMSQLite(const KeyValueStorageLMSQLite&) = delete;
    KeyValueStorageLMSQLite& operator=(const KeyValueStorageLMSQLite&) = delete;

    bool BeginTransaction() override;
    bool InTransaction() override;
    bool EndTransaction() override;

    void SetValue(const int& id, const std::string& key, const std::string& value) override;
    void SetValue(const int& id, const std::string& key, const int& value) override;
    void SetValue(const int& id, const std::string& key, const long long& value) override;
    void SetValue(const int& id, const std::string& key, const bool& value) override;
    void SetValue(const int& id, const std::string& key, const float& value) override;

    void GetValues(std::vector<std::pair<int, std::string>> keys,
                   std::map<std::pair<int, std::string>, std::string>& out) override;
    void GetValue(const int& id, const std::string& key, std::string* out) override;
    void GetValue(const int& id, const std::string& key, int* out) override;
    void GetValue(const int& id, const std::string& key, long long* out) override;
    void GetValue(const int& id, const std::string& key, bool* out) override;
    void GetValue(const int& id, const std::string& key, float* out) override;

    RecordsById GetRecordsById(const int& id) override;
    // Byte-exact prefix match.
    RecordsById GetRecordsByIdKeyPrefix(const int& id, const std::string& prefix) override;
    bool HasId(const int& id) override;
    std::set<int> Ids() override;
    int NewId() override;

    bool DeleteRecord(int id, const std::string& key) override;
    bool DeleteRecordsById(const int& id) override;
    bool DeleteAllRecords() override;

    int GetDatabaseType() const override;
    unsigned int GetDatabaseFlags() const override;
    unsigned long GetDatabaseSize() const override;
    std::string GetDatabasePath() const override;
    std::string GetPath() override;
    std::string GetDatabaseTableName() const override;
    std::string GetTableName() override;

    // The single write path. Always true.
    bool SetValue(const IdKeyValue& record);

    // Merges the table into memory, the table's values winning. Takes no
    // lock: the constructor's step.
    void BatchReadOnOpen();
    // The two write-back steps of the destructor: the recorded deletes, then
    // every record in memory, each as one batch of the SQLite store. They
    // take no lock and must not run while a worker does.
    bool BatchDeleteOnClose(bool clear);
    bool BatchWriteOnClose(bool clear);

    // Runs `work`, whose changes (made through this store) count as one:
    // they reach the table in one SQL transaction, so the file holds all of
    // them or none, also after a crash. Returns when the table has them
    // (write-behind; write-back keeps them for the close, as every change).
    // When `work` returns false or throws, or the table refuses the
    // transaction (a full disk, say), memory and table are left as before
    // `work`: false, the exception of `work`, or the database's exception
    // (logged at level 2) reaches the caller. That includes a cause that may
    // pass (a lock held past the busy time-out, a full disk), and earlier
    // changes still queued for such a cause: the caller learns of it now
    // rather than be told later that its changes were lost. A file found
    // damaged meanwhile is replaced as for any change; the fresh table then
    // gets every record in memory, this Transaction's included, and the
    // Transaction counts as written once it has them. Changes that other
    // threads make meanwhile share the outcome. Inside an open batch `work`
    // only runs, as part of that batch. Not from the worker thread.
    bool Transaction(std::function<bool()> work);

    // What the replacer makes of a file a statement found damaged or moved.
    // With `keep_file`, the file was looked at again and is not damaged
    // after all (or could not be read, which is no damage): no fresh table,
    // the store goes on with the file on a new connection and writes the
    // image into it. Else `store` is a fresh table. With `put_in_place`,
    // `store` is on a file of its own: once it holds the image and is
    // closed, `put_in_place` keeps the damaged file aside and puts the fresh
    // one at the store's path, returning true once it is there and false
    // (or throwing) when it cannot, the damaged file then left where it was.
    // Without it, `store` is on the store's path already (another process
    // put a fresh file there). `discard` removes a fresh file not put in
    // place; may be empty.
    struct Replacement {
        std::shared_ptr<KeyValueStorageSQLite> store;
        std::function<bool()> put_in_place;
        std::function<void()> discard;
        bool keep_file = false;
    };
    // Given the failure's text, offers a fresh table for the damaged or
    // moved file, or an empty Replacement (or throws) to leave the file as
    // it is. Runs on the worker thread.
    using FileReplacer = std::function<Replacement(const std::string& failure)>;
    // Write-behind only; set it before the first change. Any thread.
    void SetFileReplacer(FileReplacer replacer);

    // Waits until the worker has tried every change made before the call;
    // then whether any of them is not in the table yet, held back by a
    // cause that may pass. A store that owes writes should be kept open
    // until it has written them: its destructor tries only for a moment
    // (SetCloseLooks).
    // False in write-back mode. Not from the worker thread, nor while the
    // store is being destroyed.
    bool OwesWrites();

    // What the destructor does with writes still owed: a try, and when it
    // meets a failing read or write of the storage or a file that looks
    // damaged (a fault that may be over a moment later), `pause` and
    // another, `looks` tries in all. A full storage or a lock held past the
    // busy time-out gets one. One try unless set. Any thread, before the
    // destructor.
    void SetCloseLooks(int looks, std::function<void()> pause);

    // Writes the table did not take, as the store's owner hears of them.
    // `lost` false: a try failed for a cause that may pass, and the writes
    // stay in memory, tried again as above. `lost` true: the store closes
    // still owing them, or the database refused them for themselves; they
    // are gone, save a record whose file row already holds the value owed
    // (set back to it), which is not named. `writes` names each record
    // written (in a batch too), once;
    // `image` that the whole of memory is owed (the file could not be had
    // since the open, or a damaged file is still to be replaced), whose
    // records are not listed. `reason` is the database's text.
    struct OwedWrites {
        bool lost = false;
        bool image = false;
        std::string reason;
        std::vector<IdKeyValue> writes;
    };
    using OwedWritesListener = std::function<void(const OwedWrites&)>;
    // Told once of each write a failing try leaves owed (again when its
    // record gets another value before the table takes it), and at close
    // or when the database refuses a change of every write then lost. The
    // same failure is logged at level 2 as well. Write-behind only. Runs on
    // the worker thread, or on the thread destroying the store; it must not
    // call the store, and what it throws is logged and dropped. Any thread,
    // before the first change.
    void SetOwedWritesListener(OwedWritesListener listener);

private:
    // What a write-back close deletes for one id: the whole id, or keys.
    struct PendingDelete {
        bool whole_id = false;
        std::set<std::string> keys;
    };

    using Step = std::function<void(KeyValueStorageSQLite&)>;

    // One change as the worker applies it to the table: a write of one
    // record (`apply` empty), or steps. A Transaction's comes with the
    // promise that tells its caller how it ended.
    struct Change {
        std::uint64_t sequence;
        Step apply;
        std::shared_ptr<std::promise<void>> outcome;
        IdKeyValue record;
    };
    using Queue = std::list<Change>;

    bool WriteBehind() const;
    // Queues `apply` (or the write of `record`) for the worker, or for the
    // Transaction being gathered; the caller holds mutex_.
    void Post(Step apply);
    void PostWrite(const IdKeyValue& record);
    // Opens the table; false, keeping to memory, when the file cannot be
    // opened for a cause that may pass, `may_wait` (write-behind) and the
    // file holds no record of its own.
    bool Open(bool may_wait);
    // Whether the file at the path may hold records: false only when it
    // surely holds none (see the class comment).
    bool FileMayHoldRecords() const;
    // Puts memory back as it was before a Transaction and drops what it
    // gathered.
    void Undo(RecordsById records, std::unordered_map<int, PendingDelete> pending_deletes);
    // Worker side (and the destructor once the worker stopped).
    void Apply(Change change);
    bool CatchUp();
    // The front of the queue applied, or folded into a later write of its
    // record; the queue's own bookkeeping.
    void Enqueue(Change change);
    Change Dequeue();
    // Drops the queued changes the owed image carries: all but Transactions.
    void LeaveToImage();
    // Memory as it is now and the last change it holds; false while a batch
    // is open on the callers' side.
    bool TakeImage(RecordsById& image, std::uint64_t& through);
    static void WriteImageTo(KeyValueStorageSQLite& sqlite, const RecordsById& image);
    // The owed image to the live table, to a table opened anew, or to a
    // fresh table put in place of a damaged file. False when it has to wait.
    bool WriteImage();
    // Opens the table anew (throws while the cause lasts), reading records
    // a file opened late holds into memory.
    void Attach();
    bool ReplaceWithImage();
    // Lets the connection go, with what its batch held: the image carries it.
    void DropConnection();
    static void Settle(Change& change, std::exception_ptr failure);
    // Worker side: what the table owes after a try, told to OwesWrites and
    // to the other stores of the process (a store that wrote wakes those
    // that wait for a cause that may have passed). `closing`: the last
    // try, in the destructor, after which no store may wake this one.
    void NoteOutcome(bool closing = false);
    // Worker side: tries what is owed, when anything is.
    void RetryOwed();
    // Worker side: times the next try while anything is owed (a longer
    // pause after each try that failed), and lets the timer go once
    // nothing is.
    void TimeRetry(bool owes);
    // The destructor's tries, once the worker has stopped: true once
    // nothing is owed.
    bool CloseTries();
    using Records = std::set<std::pair<int, std::string>>;
    // What is owed, for the line that says it is lost (empty when nothing
    // is): the writes of `held` records are not.
    std::string Unwritten(const Records& held) const;
    // Worker side (and the destructor's): the record writes still owed, the
    // open batch's first.
    std::vector<IdKeyValue> OwedRecordWrites() const;
    // Of `writes` owed at a loss (in the order they were made), the records
    // whose file row holds the last value owed: set back to it, they are
    // not lost. Reads the file.
    Records RecordsTheFileHolds(const std::vector<IdKeyValue>& writes);
    // Tells the listener of `writes` (with the image when it is owed), after
    // a try that failed (`lost` false: only what it was not told of since
    // the table last took everything) or of what is lost, save the records
    // the file holds (`held` when the caller has read them already).
    void TellOwed(bool lost, const std::string& reason, std::vector<IdKeyValue> writes,
                  const Records* held = nullptr);

    const KeyValueStorageOptions options_;
    const std::string path_;
    const std::string table_name_;
    unsigned long database_size_;
    const unsigned int database_flags_;

    RecordsById records_;
    std::unordered_map<int, PendingDelete> pending_deletes_;
    bool in_transaction_ = false;
    std::shared_ptr<KeyValueStorageSQLite> sqlite_;
    std::shared_ptr<KeyValueStorageExecutor> executor_;
    std::mutex mutex_;
    // Under mutex_: the number of the last change posted, the replacer, and
    // the steps of the Transaction whose work runs, posted as one change.
    std::uint64_t posted_ = 0;
    FileReplacer replacer_;
    bool gathering_ = false;
    std::vector<Step> gathered_;
    // The worker's alone: changes not yet in the table, in order; changes up
    // to `written_through_` are in it already through a written image; an
    // image owed to a fresh table; whether a failure was logged, and the
    // failure that holds the queue back.
    Queue unwritten_;
    std::uint64_t written_through_ = 0;
    bool image_owed_ = false;
    bool failing_ = false;
    std::exception_ptr failure_;
    // The worker's too: the waiting writes since the last change of another
    // kind, by id and key; whether the file holds nothing this store did not
    // write (so the image may always take its place); whether the table was
    // read into memory; a damaged file to be replaced and why; and a file
    // found holding unknown records when opened late, left alone.
    std::map<std::pair<int, std::string>, Queue::iterator> waiting_writes_;
    bool file_untouched_ = false;
    bool file_read_ = false;
    bool replace_owed_ = false;
    std::string replace_reason_;
    // Set by the worker, read by OwesWrites: whether its last try left
    // anything owed. Whether another store has a try of this one waiting.
    std::atomic<bool> owes_{false};
    std::atomic<bool> retry_posted_{false};
    // The pause before the first timed try and the longest. A fault that
    // passes (a card's read or write it tries again, a lock) is over in
    // half a second; room comes back when the reader deletes something,
    // which the file then learns of within four seconds, while a try that
    // fails for want of room costs one refused statement every four.
    static constexpr std::chrono::milliseconds kFirstRetryPause{500};
    static constexpr std::chrono::milliseconds kLongestRetryPause{4000};
    // The worker's: the pause before the next timed try, and whether one is
    // timed.
    std::chrono::milliseconds retry_pause_ = kFirstRetryPause;
    bool retry_timed_ = false;
    // Under mutex_: who hears of owed writes. The worker's: what it was
    // told of while the current stretch of failing tries lasts.
    OwedWritesListener owed_listener_;
    std::map<std::pair<int, std::string>, std::string> told_;
    bool image_told_ = false;
    // Under mutex_ until the destructor: its tries (SetCloseLooks).
    int close_looks_ = 1;
    std::function<void()> close_pause_;
};

} // namespace db
} // namespace pndk
