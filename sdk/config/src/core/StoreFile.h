#pragma once

#include "pndk/db/KeyValueStorage.h"

#include <memory>

namespace psdk {
namespace core {

// Opens the in-memory SQLite store described by `options`. A file that
// SQLite cannot read as a database (damaged, or not a database at all) is
// kept under a new name beside itself (its name, ".damaged-" and the time,
// never replacing a file), logged at level 2 with both paths, and a fresh
// store is opened in its place, as on a first start. Any other failure,
// and a damaged file that cannot be moved aside, propagates as the
// exception of the store's constructor. Any thread; no lock.
std::shared_ptr<pndk::db::KeyValueStorage> OpenStoreMovingDamagedFileAside(
    const pndk::db::KeyValueStorageOptions& options);

} // namespace core
} // namespace psdk
