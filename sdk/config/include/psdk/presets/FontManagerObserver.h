#pragma once

#include "psdk/presets/Export.h"

namespace psdk {
namespace presets {

// Told when the font manager reloaded the installed fonts, on the thread
// that asked for the reload. An observer may add or remove observers of the
// same manager from inside the notification; that takes effect from the
// next notification on.
class PSDK_EXPORT FontManagerObserver {
public:
    virtual ~FontManagerObserver() = default;

    virtual void OnFontsUpdated() = 0;
};

} // namespace presets
} // namespace psdk
