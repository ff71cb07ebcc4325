#pragma once

#include <memory>

#include "psdk/presets/Export.h"
#include "psdk/presets/FontInfo.h"
#include "psdk/presets/FontManagerObserver.h"

namespace psdk {
namespace presets {

// The presets library's one entry to the fonts of the device: the reading
// fonts (built-in and downloadable) and the fonts the reader installed.
// Every call returns a new map owned by the caller; nothing fails, missing
// or unreadable sources give fewer fonts.
//
// Not thread-safe: one thread at a time (the settings menu's main thread).
class PSDK_EXPORT FontManager {
public:
    virtual ~FontManager();

    // The built-in fonts with the downloadable ones appended to their
    // language. `reload` has no effect: the sources decide when to re-read.
    virtual FontListMap ReadingFontLists(bool reload) = 0;
    // The installed fonts, read once per process, again with `reload` set.
    // Empty on devices without installed fonts.
    virtual FontListMap UserFontLists(bool reload) = 0;
    // Re-reads the installed fonts, then tells every observer, whether or
    // not anything changed.
    virtual void RefreshUserFonts() = 0;

    // Held strongly, in registration order; an empty pointer is ignored and
    // an observer added twice is told twice. Removal drops the first entry
    // holding the same object, nothing when there is none.
    virtual void AddObserver(const std::shared_ptr<FontManagerObserver>& observer) = 0;
    virtual void RemoveObserver(const std::shared_ptr<FontManagerObserver>& observer) = 0;
};

} // namespace presets
} // namespace psdk
