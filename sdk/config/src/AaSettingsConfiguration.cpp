#include "psdk/presets/AaSettingsConfiguration.h"

namespace psdk {
namespace presets {

// Out of line, so that one vtable and typeinfo cross the library boundary.
AaSettingsConfiguration::~AaSettingsConfiguration() = default;

} // namespace presets
} // namespace psdk
