#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "psdk/presets/Contexts.h"

// The words that the decision trees of the rule book are walked with: each
// context name a tree lists turns into one word computed from the contexts.
// Pure; any thread.
namespace psdk {
namespace presets {

// The bucket of the nominal density nearest to `dpi` ("LDPI" 120, "MDPI"
// 160, "HDPI" 240, "XHDPI" 320, "XXHDPI" 480, "XXXHDPI" 640), a tie going to
// the lower one.
std::string DensityBucket(int32_t dpi);

// The word of the context named exactly `name` ("display_dpi",
// "book_language" ...). No value for a name the trees do not know, and for
// "resolution" unless the view is one of the three known screen sizes. An
// empty word is still a word (a format or content number outside the known
// ones).
std::optional<std::string> ContextWord(const std::string& name, const DeviceContext& device, const BookContext& book,
                                       const ViewContext& view);

} // namespace presets
} // namespace psdk
