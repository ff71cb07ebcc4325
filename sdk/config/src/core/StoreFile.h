#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace psdk {
namespace core {

// Which file a path named when it was looked at.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FileIdentity IdentifyFile(const std::string& path);

// Gives the file at `path` a second name beside it (its name, ".damaged-"
// and the time, never replacing a file) while `path` still names the file
// `examined`, and returns that name in `kept`: the path keeps naming the
// file, for the caller to rename a whole store over it or to remove `kept`.
// False, changing nothing, when the path names another file or none, or no
// name can be linked. Any thread.
bool KeepFileAside(const std::string& path, const FileIdentity& examined, std::string* kept);

// Keeps the file at `path` under a new name beside itself (its name,
// ".damaged-" and the time, never replacing a file) and returns that name
// in `moved`, but only while `path` still names the file `examined`:
// another process may have kept it aside already and started a fresh store
// there, which must stay. False, changing nothing, when the path names
// another file or none, or the file cannot be moved. Any thread.
bool MoveFileAside(const std::string& path, const FileIdentity& examined, std::string* moved);

// Opens the in-memory SQLite store described by `options`. A file that fails
// to open is looked at again, a passing fault's length later, up to four
// looks in all. A file that SQLite cannot read as a database (damaged, or
// not a database at all) while every byte of it reads, or whose table has
// another layout (which opening would drop), is kept aside as MoveFileAside
// does when two looks in a row find it so, logged at level 2 with both
// paths, and a fresh store is opened in its place, as on a first start. An
// I/O error (a read that fails or comes back short) is never damage: when
// the last look still meets one, its exception propagates and the file
// stays. A file that holds nothing of its own and cannot be had for a cause
// that may pass (full storage, a folder at the path) is no failure: the
// store starts from memory, as its class tells. In write-behind mode, when a
// later statement finds the file damaged and a look a passing fault's length
// later finds it so again, a fresh file beside it is given every record the
// store holds and only then takes its place, the damaged file kept aside
// (core/StoreFileSwap.cpp); at every moment the path names a whole store,
// and an open finishes a swap a killed process left half done. Writes still
// owed at the store's close while reads or writes of its file fail get as
// many looks, as far apart, before they are logged as lost. Any other
// failure, and an unreadable file that cannot be moved aside, propagates as
// the exception of the store's constructor. Any thread; no lock.
std::shared_ptr<pndk::db::KeyValueStorage> OpenStoreMovingDamagedFileAside(
    const pndk::db::KeyValueStorageOptions& options);

} // namespace core
} // namespace psdk
