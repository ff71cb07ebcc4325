#pragma once

#include <vector>

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Export.h"

namespace psdk {
namespace presets {

// Implemented by whoever shows presets and settings, and registered with the
// presets manager. Called synchronously on the thread that made the change.
class PSDK_EXPORT ReadingPresetsObserver {
public:
    virtual ~ReadingPresetsObserver() = default;

    // Presets were added, removed or turned into another kind: reread the list.
    virtual void OnPresetsListChanged() = 0;
    // Name, visibility, active state or record id of these presets changed.
    virtual void OnPresetInfoChanged(const std::vector<int>& presetIds) = 0;
    // The values of these settings changed in the active preset: ascending
    // and without repeats when gathered in a transaction, else one element.
    virtual void OnAaSettingsChanged(const std::vector<AaSettingType>& types) = 0;
};

} // namespace presets
} // namespace psdk
