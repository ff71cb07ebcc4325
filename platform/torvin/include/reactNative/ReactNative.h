#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reactNative/nativeModule/NativeModuleInterface.h"
#include "reactNative/nativeModule/uiManager/UIViewManagerInterface.h"

namespace reactNative {

namespace detail {
class Runtime;
}

// A JS application host. Script work runs on a thread of the host's own, one
// task at a time: the bundle, native method calls, events, timers. Calls
// below wait for the script thread and may come from any other thread.
class ReactNative {
public:
    // Starts the script thread, publishes the modules as NativeModules and
    // evaluates the polyfills: one file, or every ".js" file of a folder in
    // name order (an empty path means none). A polyfill that fails is logged.
    static ReactNative* createInstance(
        std::vector<std::shared_ptr<nativeModule::NativeModuleInterface>>&& modules,
        std::vector<std::shared_ptr<nativeModule::uiManager::UIViewManagerInterface>>&& viewManagers,
        const std::string& polyfillsPath);

    // Evaluates the bundle. Throws utils::Exception naming the file and what
    // went wrong when it cannot be read, does not compile or throws; what the
    // bundle did before it threw stays done, and the host goes on.
    void loadApplication(const std::string& jsPath);
    // Calls the function the bundle registered under appKey with
    // AppRegistry.registerComponent, giving it {resPath: resPath}. Throws
    // utils::Exception when nothing is registered under appKey or the
    // function throws; the host goes on.
    void startApplication(const std::string& appKey, const std::string& resPath);
    // Queues a full, compacting garbage collection of the script heap, after
    // the work queued before it, then hands the script thread's free malloc
    // memory back to the system; returns at once. False once the host has
    // stopped. Any thread.
    bool collectGarbage();
    // Shuts the modules down, stops the script thread and frees the host.
    // Must not be called from the script thread.
    void deleteInstance();

    detail::Runtime& runtime() { return *runtime_; }

private:
    ReactNative();
    ~ReactNative();
    ReactNative(const ReactNative&) = delete;
    ReactNative& operator=(const ReactNative&) = delete;

    std::unique_ptr<detail::Runtime> runtime_;
};

}  // namespace reactNative
