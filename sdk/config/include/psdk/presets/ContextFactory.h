#pragma once

#include "psdk/presets/Contexts.h"
#include "psdk/presets/Export.h"

namespace psdk {
namespace presets {

// The contexts to use when the caller knows nothing better. Pure; any thread.
class PSDK_EXPORT ContextFactory {
public:
    // {3, 300, 1.0}: an e-ink device at 300 dpi.
    static DeviceContext DefaultDeviceContext();
    // {"", 3}: the guest.
    static UserContext DefaultUserContext();
    // {1, 11, "en", 0}: a reflowable English book.
    static BookContext DefaultBookContext();
    // {1264, 1680, 1}: a portrait view.
    static ViewContext DefaultViewContext();
};

} // namespace presets
} // namespace psdk
