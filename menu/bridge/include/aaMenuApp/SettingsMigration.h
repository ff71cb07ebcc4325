#pragma once

#include <string>

namespace aaMenuApp {

// The presets library's preset-type name for one of the reader's internal
// preset names: "USER_DEFINED" for any name that begins with "theme",
// "CUSTOM", "COMPACT", "STANDARD", "LARGE" and "LOW_VISION" for "custom",
// "compact", "standard", "large" and "lowVision", "INVALID" for anything
// else. Case-sensitive. Stateless: any thread.
std::string presetTypeKeyFromName(const std::string& name);

} // namespace aaMenuApp
