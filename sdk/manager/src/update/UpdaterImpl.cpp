#include "update/UpdaterImpl.h"

#include "core/FileSystemUtils.h"
#include "core/StoreFile.h"
#include "core/Version.h"

#include "pndk/db/KeyValueStorage.h"

#include <exception>
#include <string>
#include <utility>

namespace psdk {
namespace framework {
namespace {

const char kVersionStoreFile[] = "psdk-updates.db";
const char kVersionStoreTable[] = "PSDKUpdates";
constexpr int kVersionRecordId = 1;
const char kPreviousVersionKey[] = "previous_version";

pndk::db::KeyValueStorageOptions VersionStoreOptions()
{
    pndk::db::KeyValueStorageOptions options;
    options.path = core::GetCachePath() + kVersionStoreFile;
    options.table_name = kVersionStoreTable;
    options.database_flags |= pndk::db::DatabaseFlagAsyncWrite;
    return options;
}

} // namespace

UpdaterImpl::UpdaterImpl(int device_type)
    : device_type_(device_type),
      current_version_(core::Version::GetVersionMajor(), core::Version::GetVersionMinor(),
                       core::Version::GetVersionPatch(), core::Version::GetVersionTweak()),
      // A version store that cannot be read is kept aside like the other
      // stores; the updater then runs as on a first start.
      store_(core::OpenStoreMovingDamagedFileAside(VersionStoreOptions()))
{
    std::string recorded;
    store_->GetValue(kVersionRecordId, kPreviousVersionKey, &recorded);
    previous_version_.Parse(recorded);
}

UpdaterImpl::~UpdaterImpl() = default;

void UpdaterImpl::AddUpdateHandler(std::unique_ptr<core::UpdateHandler> handler)
{
    handlers_.push_back(std::move(handler));
}

bool UpdaterImpl::Update()
{
    if (previous_version_ >= current_version_) {
        return false;
    }
    // Recorded before any handler runs: a handler that fails half-way must
    // not run again over what it already changed.
    store_->SetValue(kVersionRecordId, kPreviousVersionKey, current_version_.ToString());
    for (const auto& handler : handlers_) {
        try {
            handler->HandleUpdate(device_type_, previous_version_, current_version_);
        } catch (const std::exception&) {
            return false;
        }
    }
    previous_version_ = current_version_;
    return true;
}

} // namespace framework
} // namespace psdk
