#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "psdk/presets/Export.h"
#include "psdk/presets/FontType.h"

namespace psdk {
namespace presets {

// One font file of a family. Plain value.
struct FontFace {
    int64_t hash = 0;    // hash of the file (installed fonts; 0 otherwise)
    int32_t weight = 0;  // weight of the face (installed fonts; 0 otherwise)
    std::string slant;   // slant of the face (installed fonts; "" otherwise)
    std::string path;    // font file path
    float font_size = 0; // size of the file ("17.2MB" gives 17.2) or of an installed family
};

// One font as the font lists offer it. Plain value; fonts are known
// everywhere by font_id, which presets store, so ids never change for a
// given family and source.
struct FontInfo {
    int64_t font_id = -1;
    bool is_default = false;           // the default font of its language
    std::string display_name;          // UTF-8, shown to the reader
    std::string family_name;           // handed to the renderer
    std::string bold_font_family;      // "" when none
    std::vector<FontFace> font_faces;
    std::string resource_name;         // download resource ("" unless downloadable)
    FontType font_type = FontType::INVALID;
    std::string bitmap_path;           // image of the font's name
    std::string bitmap_path_aa_menu;   // the same for the settings menu (installed fonts only)
};

// Font language ("latin", "ja", "zh-hant", ...) to its fonts in the order of
// their source. The order of the languages means nothing.
using FontListMap = std::unordered_map<std::string, std::vector<FontInfo>>;

// The font a lookup answers when the font it wants does not exist: id -1,
// type INVALID, everything else empty. Built on first use; any thread.
PSDK_EXPORT const FontInfo& DefaultFontInfo();

} // namespace presets
} // namespace psdk
