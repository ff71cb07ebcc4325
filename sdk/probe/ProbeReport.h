#pragma once

#include "AaSettingsConfigurationImpl.h"

#include <memory>
#include <string>

// The probe's report of a rule book, one item per line:
//   supported: / visible: / enabled: NAME ... (ascending setting number)
//   default NAME: DEFAULT COMPACT STANDARD LARGE LOW_VISION, per supported
//     setting (names for enumerations and toggles, "%g" for numbers, the
//     resolved font id for FONT_ID)
//   ramp CONTRAST: / ramp FONT_BOLDNESS: / ramp FONT_SIZE: values ("%g")
//   font: display | family | id | TYPE, in offer order
namespace psdk {
namespace presets {

std::string ProbeReport(AaSettingsConfigurationImpl& ruleBook, const std::shared_ptr<ReadingPreset>& preset);

} // namespace presets
} // namespace psdk
