#pragma once

#include "psdk/presets/Contexts.h"
#include "psdk/presets/Export.h"

namespace psdk {
namespace presets {

// Told of every context change, on the thread that made the change, after
// the new context is held. An observer may add or remove observers of the
// same manager from inside a notification; that takes effect from the next
// notification on.
class PSDK_EXPORT ContextObserver {
public:
    virtual ~ContextObserver() = default;

    virtual void OnDeviceContextChanged(const DeviceContext& context) = 0;
    virtual void OnUserContextChanged(const UserContext& context) = 0;
    virtual void OnBookContextChanged(const BookContext& context) = 0;
    virtual void OnViewContextChanged(const ViewContext& context) = 0;
    virtual void OnResetToDefaults() = 0;
};

} // namespace presets
} // namespace psdk
