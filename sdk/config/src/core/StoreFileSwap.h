#pragma once

// The parts of StoreFile that find a store file damaged and put a fresh one
// in its place; internal to the library.

#include "core/StoreFile.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <SQLiteCpp/Exception.h>

#include <mutex>
#include <string>

namespace psdk {
namespace core {

// How long a fault of the storage that passes lasts at most: a transfer the
// card or its driver tries again, a card busy with its own housekeeping. The
// SD and eMMC standards give a card at most 100 ms for a read and 250 ms
// for a write (500 ms for an SDXC card's write); the bursts of failing reads
// seen on readers lasted a few milliseconds. A file looked at again this much
// later no longer meets such a fault: what it shows then is the file itself.
constexpr int kPassingFaultMilliseconds = 500;

// Waits kPassingFaultMilliseconds, or runs what a test put in its place.
void PauseForPassingFault();

// Tells a test's hook that a swap of store files reached `step`.
void SwapStep(const char* step);

// Whether SQLite's error says the file is no database it can read (damage,
// or zeros a short read gave it).
bool IsUnreadableDatabase(const SQLite::Exception& error);

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Reads every byte of the file through SQLite's own file layer, as SQLite
// reads its pages (and without closing a descriptor under SQLite's locks).
// False, with what failed, when a read fails or comes back short: what SQLite
// took for damage was then an I/O error of the storage, never damage.
bool ReadsWhole(const std::string& path, std::string* failure);

// The rename of a file in `path`'s folder outlives a crash only once the
// folder is flushed.
void SyncFolderOf(const std::string& path);

// Finishes or discards what a process that ended in the middle of a swap
// left beside the store (see StoreFileSwap.cpp); never removes the only
// whole copy of a store. Any thread.
void FinishSwapsOfEndedProcesses(const pndk::db::KeyValueStorageOptions& options);

// The identity of the file a store is about to open, and the fresh store
// that replaces it on the worker when a statement finds it damaged.
class FileReplacer {
public:
    explicit FileReplacer(const pndk::db::KeyValueStorageOptions& options) : options_(options) {}

    // Called before each open, so that the file examined is the one opened.
    void Identify();

    // The store's FileReplacer: looks at the file again, after a pause,
    // and offers a fresh table only when the damage is still there.
    pndk::db::KeyValueStorageLMSQLite::Replacement Replace(const std::string& failure);

private:
    bool PutInPlace(const std::string& fresh, const std::string& failure);

    const pndk::db::KeyValueStorageOptions options_;
    std::mutex mutex_;
    FileIdentity examined_;
    // The file whose damage a second look has confirmed: not looked at again.
    FileIdentity confirmed_;
};

} // namespace core
} // namespace psdk
