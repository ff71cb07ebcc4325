#include "fonts/FontEventsPublisher.h"

#include <algorithm>

namespace psdk {
namespace presets {

void FontEventsPublisher::AddObserver(const std::shared_ptr<FontManagerObserver>& observer)
{
    if (observer) {
        observers_.push_back(observer);
    }
}

void FontEventsPublisher::RemoveObserver(const std::shared_ptr<FontManagerObserver>& observer)
{
    if (!observer) {
        return;
    }
    const auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found != observers_.end()) {
        observers_.erase(found);
    }
}

void FontEventsPublisher::NotifyFontsUpdated()
{
    // Over a copy: an observer that adds or removes observers (itself
    // included) must not invalidate the loop, and one that removes itself
    // stays alive until its call returns.
    const std::vector<std::shared_ptr<FontManagerObserver>> observers = observers_;
    for (const auto& observer : observers) {
        observer->OnFontsUpdated();
    }
}

} // namespace presets
} // namespace psdk
