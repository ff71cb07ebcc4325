#include "psdk/presets/ContextFactory.h"

namespace psdk {
namespace presets {

DeviceContext ContextFactory::DefaultDeviceContext()
{
    return DeviceContext{3, 300, 1.0f};
}

UserContext ContextFactory::DefaultUserContext()
{
    return UserContext{"", 3};
}

BookContext ContextFactory::DefaultBookContext()
{
    return BookContext{1, 11, "en", 0};
}

ViewContext ContextFactory::DefaultViewContext()
{
    return ViewContext{1264, 1680, 1};
}

} // namespace presets
} // namespace psdk
