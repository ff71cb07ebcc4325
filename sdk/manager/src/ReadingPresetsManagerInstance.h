#pragma once

#include <memory>

#include "psdk/presets/ReadingPresetsManager.h"

namespace psdk {
namespace presets {

// The only writer of the process-wide manager that
// ReadingPresetsManager::GetInstance hands out: CreateInstance and
// DeleteInstance, and tests. Not thread-safe, like the manager.
void SetReadingPresetsManagerInstance(std::shared_ptr<ReadingPresetsManager> manager);

// The listener SetUnsavedSettingsListener installed; empty when none. Any
// thread.
UnsavedSettingsListener UnsavedSettingsListenerInUse();

} // namespace presets
} // namespace psdk
