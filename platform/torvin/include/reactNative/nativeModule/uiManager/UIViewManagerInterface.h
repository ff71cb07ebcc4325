#pragma once

namespace reactNative {
namespace nativeModule {
namespace uiManager {

// A native view type offered to the script. This host draws nothing: it
// keeps the view managers it is given alive for as long as it runs.
class UIViewManagerInterface {
public:
    virtual ~UIViewManagerInterface();
};

}  // namespace uiManager
}  // namespace nativeModule
}  // namespace reactNative
