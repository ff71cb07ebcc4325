#pragma once

#include <cstdint>
#include <string>

#include "psdk/presets/AaSettingTypes.h"

namespace psdk {
namespace presets {

// Conversions of the earlier application's values into the library's
// enumerations. Each gives INVALID for a value it does not list; indices
// are compared as unsigned, so a negative index (the unset marker among
// them) gives INVALID. Texts are compared exactly, letter case included.

// "true" -> ON, "false" -> OFF.
ToggleStatus ToggleStatusFromText(const std::string& text);
// "en" -> ENGLISH, "zh" -> CHINESE.
LanguageForHintsType LanguageForHintsFromTargetLang(const std::string& text);
// 0 NARROW, 1 NORMAL, 2 WIDE.
LineSpacingModeType LineSpacingModeFromLegacyIndex(std::int32_t index);
// 0 WIDE, 1 NORMAL, 2 NARROW: the earlier application counted the other way.
PageMarginModeType PageMarginModeFromLegacyIndex(std::int32_t index);
// 0 PORTRAIT, 1 LANDSCAPE.
PageOrientationModeType PageOrientationModeFromLegacyIndex(std::int32_t index);
// 0 NOT_JUSTIFIED, 1 JUSTIFIED.
JustificationModeType JustificationModeFromLegacyIndex(std::int32_t index);
// 0 PAGE_NUMBER, 1 TIME_LEFT_IN_CHAPTER, 2 TIME_LEFT, 3 LOCATION, 4 NONE.
ReadingProgressModeType ReadingProgressModeFromLegacyIndex(std::int32_t index);
// "theme..." -> USER_DEFINED, "custom" -> CUSTOM, "compact", "standard",
// "large", "lowVision" -> BUILT_IN.
PresetType PresetTypeFromLegacyName(const std::string& name);
// The built-in kind of a name that PresetTypeFromLegacyName classes
// BUILT_IN; INVALID for any other name.
BuiltInType BuiltInTypeFromLegacyName(const std::string& name);

} // namespace presets
} // namespace psdk
