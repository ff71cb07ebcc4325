#pragma once

#include "psdk/presets/FontManagerObserver.h"

#include <memory>
#include <vector>

namespace psdk {
namespace presets {

// The observers of one font manager, held strongly in registration order.
// Not thread-safe.
class FontEventsPublisher {
public:
    // An empty pointer is ignored; duplicates are kept.
    void AddObserver(const std::shared_ptr<FontManagerObserver>& observer);
    // Drops the first entry holding the same object; nothing otherwise.
    void RemoveObserver(const std::shared_ptr<FontManagerObserver>& observer);
    // OnFontsUpdated on every observer, in order.
    void NotifyFontsUpdated();

private:
    std::vector<std::shared_ptr<FontManagerObserver>> observers_;
};

} // namespace presets
} // namespace psdk
