#pragma once

#include <string>
#include <unordered_map>

namespace psdk {
namespace presets {

using PropertiesMap = std::unordered_map<std::string, std::string>;

// Reads a key=value text file of the earlier application. A missing file,
// one that is no regular file, or one larger than kMaxLegacyFileBytes is
// logged ("Unable to open file %s") and gives the empty map. Any thread.
PropertiesMap ReadPropertiesFile(const std::string& path);

// The lines of such a file. Leading whitespace goes, empty lines and lines
// starting with '#' are comments; a line splits at every '=' and counts
// only with exactly one key and one value ("The token size is not 2"
// otherwise). Nothing else is trimmed; a later key replaces an earlier one.
PropertiesMap ParseProperties(const std::string& text);

} // namespace presets
} // namespace psdk
