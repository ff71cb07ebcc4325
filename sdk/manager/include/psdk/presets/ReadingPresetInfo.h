#pragma once

#include <string>

#include "psdk/presets/AaSettingTypes.h"

namespace psdk {
namespace presets {

// The summary of one preset, copied out to callers.
struct ReadingPresetInfo {
    int id = 0;           // record id in the presets store
    std::string name;     // display name
    PresetType type = PresetType::INVALID;
    BuiltInType built_in_type = BuiltInType::INVALID;
    bool active = false;  // the active preset
    bool visible = false; // shown in the list of presets
};

} // namespace presets
} // namespace psdk
