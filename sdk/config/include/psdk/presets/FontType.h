#pragma once

#include <cstdint>

namespace psdk {
namespace presets {

// Where a font comes from. Stored by number; never renumber.
enum class FontType : int32_t {
    INVALID = 0,    // no font
    SYSTEM = 1,     // the e-paper device's built-in list
    READER = 2,     // the Android or iOS built-in list
    DOWNLOADED = 3, // a font that can be downloaded
    SIDELOADED = 4, // a font the reader installed
    PUBLISHER = 5,  // the font embedded in the book
};

} // namespace presets
} // namespace psdk
