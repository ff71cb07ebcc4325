// The library's entry: the exported factories of the presets manager.

#include "ReadingPresetsManagerImpl.h"
#include "ReadingPresetsManagerInstance.h"

#include "ReadingPresetMetricsPublisher.h"
#include "core/DevicePath.h"
#include "fonts/FontManagerImpl.h"
#include "testing/Seams.h"

#include "pndk/core/Logger.h"

#include <exception>
#include <mutex>
#include <string>

namespace psdk {
namespace presets {
namespace {

const char kTag[] = "ReadingPresetsManagerImpl";

std::mutex legacy_folder_mutex;
std::string legacy_folder_override;

std::string LegacyPrefsFolder()
{
    {
        std::lock_guard<std::mutex> lock(legacy_folder_mutex);
        if (!legacy_folder_override.empty()) {
            return legacy_folder_override;
        }
    }
    return core::DevicePath("/var/local/java/prefs/");
}

} // namespace

std::shared_ptr<ReadingPresetsManager> ReadingPresetsManager::CreateInstance(
    const std::shared_ptr<ContextManager>& contextManager)
{
    auto metricsPublisher = std::make_shared<ReadingPresetMetricsPublisher>();
    const bool migrationRequired = !ReadingPresetsManagerImpl::PresetsDatabaseExists(contextManager);
    pndk::core::Logger::Log(4, kTag, "Creating ReadingPresetsManagerImpl, migration required is %s",
                            migrationRequired ? "true" : "false");
    std::shared_ptr<ReadingPresetsManager> instance = GetInstance();
    if (instance && !migrationRequired) {
        return instance;
    }
    if (migrationRequired) {
        // Before the store's first records: a start cut short anywhere
        // before the import completed does it again next time.
        const auto* own = dynamic_cast<ReadingPresetsManagerImpl*>(instance.get());
        ReadingPresetsManagerImpl::MarkMigrationPending(contextManager, own ? own->StoreInUse() : nullptr);
    }
    if (!instance) {
        // Registered only once whole: a construction that throws leaves no
        // manager and no observer behind.
        auto made = std::make_shared<ReadingPresetsManagerImpl>(contextManager, metricsPublisher);
        made->FontManagerInUse()->AddObserver(made);
        SetReadingPresetsManagerInstance(made);
        contextManager->AddObserver(made);
        instance = made;
    }
    if (migrationRequired) {
        const std::string folder = LegacyPrefsFolder();
        pndk::core::Logger::Log(4, kTag, "Migrating user configs from root directory %s", folder.c_str());
        if (auto* own = dynamic_cast<ReadingPresetsManagerImpl*>(instance.get())) {
            // An import the store refuses (full storage) leaves the store as
            // it was, the pending mark included: it is done again next time.
            try {
                own->MigrateUserConfigs(contextManager, folder);
            } catch (const std::exception& error) {
                pndk::core::Logger::Log(2, kTag, "Importing the earlier presets failed; tried again at the next "
                                                 "start: %s",
                                        error.what());
            }
        }
    }
    return instance;
}

void ReadingPresetsManager::DeleteInstance()
{
    const std::shared_ptr<ReadingPresetsManager> instance = GetInstance();
    if (!instance) {
        return;
    }
    if (auto own = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(instance)) {
        if (const std::shared_ptr<ContextManager> contextManager = own->ContextManagerInUse()) {
            contextManager->RemoveObserver(own);
        }
        if (const std::shared_ptr<FontManagerImpl> fontManager = own->FontManagerInUse()) {
            fontManager->RemoveObserver(own);
        }
        own->ReleaseStore();
    }
    SetReadingPresetsManagerInstance(nullptr);
}

} // namespace presets

namespace testing {

void SetLegacyPrefsFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(presets::legacy_folder_mutex);
    presets::legacy_folder_override = folder;
}

} // namespace testing
} // namespace psdk
