#pragma once

#include <string>

namespace psdk {
namespace presets {

// Takes the whole text of a regular file of at most kMaxLegacyFileBytes
// (JavaDataReader.h). False, with `text` unchanged, when the path is no
// regular file, does not open, its size cannot be taken or it is larger.
// Logs nothing: each caller names the file in its own words. Any thread.
bool ReadLegacyTextFile(const std::string& path, std::string& text);

} // namespace presets
} // namespace psdk
