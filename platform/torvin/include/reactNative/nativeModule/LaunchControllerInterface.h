#pragma once

namespace reactNative {
namespace nativeModule {

// Implemented by a module that holds the start of the application until the
// device's application manager allows it.
class LaunchControllerInterface {
public:
    virtual bool loadBarrier() = 0;
    virtual bool goBarrier() = 0;

protected:
    // Never owned through this interface.
    ~LaunchControllerInterface() = default;
};

}  // namespace nativeModule
}  // namespace reactNative
