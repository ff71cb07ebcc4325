#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "psdk/presets/AaSettingTypes.h"

namespace psdk {
namespace presets {

// One preset file of the earlier application. A field whose key was
// absent, or held another JSON type, keeps its unset value.
struct LegacyPresetConfig {
    static constexpr std::int32_t kUnsetIndex = std::numeric_limits<std::int32_t>::min();

    PresetType preset_type = PresetType::INVALID;
    BuiltInType built_in_type = BuiltInType::INVALID;
    ToggleStatus has_clock = ToggleStatus::INVALID;
    std::int32_t orientation_index = kUnsetIndex;
    std::int32_t margin_index = kUnsetIndex;
    std::int32_t justification_index = kUnsetIndex;
    ToggleStatus is_shown = ToggleStatus::INVALID;
    std::int32_t reading_progress_index = kUnsetIndex;
    std::string display_name;
    std::string reading_progress_text; // kept, not used
    std::map<std::string, std::string> font_by_language;
    std::int32_t font_size_index = kUnsetIndex;
    std::int32_t line_spacing_index = kUnsetIndex;
    std::int32_t bold_index = kUnsetIndex;
    std::int32_t ordinal = kUnsetIndex; // kept, not used
    std::string internal_name;
};

} // namespace presets
} // namespace psdk
