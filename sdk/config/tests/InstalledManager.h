#pragma once

#include "ReadingPresetsManagerInstance.h"
#include "testing/ActivePresetManager.h"

#include <memory>

// The process-wide presets manager of a test.
namespace psdk {
namespace presets {

// Installs a manager with `active` (which may be empty) and
// removes it again.
class InstalledManager {
public:
    explicit InstalledManager(std::shared_ptr<ReadingPreset> active)
    {
        SetReadingPresetsManagerInstance(std::make_shared<testing::ActivePresetManager>(std::move(active)));
    }
    ~InstalledManager() { SetReadingPresetsManagerInstance(nullptr); }
    InstalledManager(const InstalledManager&) = delete;
    InstalledManager& operator=(const InstalledManager&) = delete;
};

} // namespace presets
} // namespace psdk
