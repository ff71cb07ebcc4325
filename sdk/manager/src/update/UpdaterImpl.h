#pragma once

#include "update/UpdateHandler.h"
#include "update/Updater.h"

#include "core/VersionNumber.h"

#include <memory>
#include <vector>

namespace pndk {
namespace db {
class KeyValueStorage;
}
} // namespace pndk

namespace psdk {
namespace framework {

// Records which version of the library last ran, in "psdk-updates.db" of the
// cache folder (table "PSDKUpdates", record 1 "previous_version"), and runs
// the update handlers once when the recorded version is older than this
// library's.
//
// Not thread-safe: RunUpdater serialises the updaters of a process.
class UpdaterImpl : public Updater {
public:
    // Opens the version store (made when missing) and reads the recorded
    // version; 0.0.0.0 when there is none. Throws std::runtime_error when
    // the cache folder cannot be made, and what the store throws when its
    // file cannot be opened.
    explicit UpdaterImpl(int device_type);
    // Writes the store back and closes it; destroys the handlers.
    ~UpdaterImpl() override;

    UpdaterImpl(const UpdaterImpl&) = delete;
    UpdaterImpl& operator=(const UpdaterImpl&) = delete;

    // Appends; handlers run in the order they were added.
    void AddUpdateHandler(std::unique_ptr<core::UpdateHandler> handler);

    // False, storing nothing and running nothing, when the recorded version
    // is this library's or a later one. Otherwise stores this library's
    // version first, then runs every handler (their results are not looked
    // at) and returns true. A handler's std::exception returns false at once:
    // the later handlers do not run, PreviousVersion() stays as it was and
    // the store keeps the new version, so no handler runs twice. Any other
    // exception passes on.
    bool Update();

    const core::VersionNumber& PreviousVersion() const { return previous_version_; }
    const core::VersionNumber& CurrentVersion() const { return current_version_; }

private:
    int device_type_;
    core::VersionNumber current_version_;
    core::VersionNumber previous_version_;
    std::vector<std::unique_ptr<core::UpdateHandler>> handlers_;
    std::shared_ptr<pndk::db::KeyValueStorage> store_;
};

} // namespace framework
} // namespace psdk
