#include "psdk/presets/FontManager.h"

namespace psdk {
namespace presets {

// Out of line, so that the interface has one vtable and typeinfo, in the
// library, for every caller.
FontManager::~FontManager() = default;

} // namespace presets
} // namespace psdk
