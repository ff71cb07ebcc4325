#pragma once

#include "psdk/presets/AaSettingTypes.h"

namespace psdk {
namespace presets {

// The colours of one page-colour mode; a colour the rule book does not give
// stays (-1, -1, -1, -1.0).
struct PageColorSet {
    RgbaColor text;
    RgbaColor background;
    RgbaColor popular_highlight;
    RgbaColor selection;
    RgbaColor link;
    RgbaColor note;
    RgbaColor shading;
    RgbaColor periodical_section;
    RgbaColor periodical_section_border;
    RgbaColor periodical_description;
    RgbaColor periodical_thumbnail;
    RgbaColor periodical_highlight;
};

} // namespace presets
} // namespace psdk
