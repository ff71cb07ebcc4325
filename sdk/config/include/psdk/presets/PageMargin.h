#pragma once

namespace psdk {
namespace presets {

// The margins of one page-margin mode, as the rule book gives them.
struct PageMargin {
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
};

} // namespace presets
} // namespace psdk
