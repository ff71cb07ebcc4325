#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <duktape.h>
#include <glib.h>

#include "reactNative/nativeModule/NativeModule.h"
#include "reactNative/nativeModule/NativeModuleInterface.h"
#include "reactNative/nativeModule/uiManager/UIViewManagerInterface.h"
#include "reactNative/testing/HostTestDriver.h"
#include "utils/json/JsonContainer.h"


namespace reactNative {
namespace detail {

class ModuleChannel;

// The host's inner working: one script thread running a GLib main loop of
// its own, the script heap that only that thread touches, and the queue
// through which every other thread hands it work.
class Runtime {
public:
    using ModuleList = std::vector<std::shared_ptr<nativeModule::NativeModuleInterface>>;
    using ViewManagerList = std::vector<std::shared_ptr<nativeModule::uiManager::UIViewManagerInterface>>;

    Runtime(ModuleList&& modules, ViewManagerList&& viewManagers);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Programs keep their host to the end and never delete it. The running
    // script thread refers to this runtime, and the runtime to its owner, so
    // such a host is still reachable at exit and no leak check counts it.
    void setOwner(const void* owner) { owner_ = owner; }

    void start(const std::string& polyfillsPath);
    void stop();

    // Both throw utils::Exception with what went wrong.
    void loadApplication(const std::string& jsPath);
    void startApplication(const std::string& appKey, const std::string& resPath);

    // Queues a task for the script thread; false once the host has stopped.
    bool post(std::function<void()> task);
    // Runs the task on the script thread and waits for it (at once when
    // already there); rethrows what the task threw.
    void runSync(std::function<void()> task);
    bool onScriptThread() const;
    // See ReactNative::collectGarbage.
    bool collectGarbage();

    void deliver(nativeModule::detail::ScriptMessage&& message);

    // Test driver support.
    void setRecording(bool on);
    testing::MethodOutcome callMethod(const std::string& module, const std::string& method,
                                      utils::json::JsonContainer args);
    bool waitForEvent(const std::string& name, std::chrono::milliseconds timeout);
    std::vector<testing::RecordedEvent> takeEvents();

    // Entry points of the natives the script calls.
    const std::string& callNative(unsigned moduleIndex, unsigned methodIndex, const char* text,
                                  std::size_t length) noexcept;
    void scheduleTimer(double id, double milliseconds) noexcept;
    void fireTimer(double id);

private:
    struct Published {
        nativeModule::NativeModule* module;
        std::vector<int> callKinds;
    };

    void threadMain();
    void initialise(const std::string& polyfillsPath);
    void teardown();
    std::string describeModules();
    // Runs the file; what went wrong, or "" when it ran.
    std::string evaluateFile(const std::string& path);
    void logFailure(const std::string& failure);
    void evaluatePolyfills(const std::string& path);
    // Pushes the host entry point `name` of the prelude.
    void pushEntry(const char* name);
    // Calls the function below nargs arguments; logs a failure with `what`.
    bool callProtected(int nargs, const std::string& what);
    std::string describeTop();
    static gboolean onWake(gpointer data);

    const void* owner_ = nullptr;
    ModuleList modules_;
    ViewManagerList viewManagers_;
    std::vector<Published> published_;
    std::shared_ptr<ModuleChannel> channel_;

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::thread::id threadId_;

    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    bool wakeScheduled_ = false;
    bool closed_ = false;

    // Script thread only.
    duk_context* heap_ = nullptr;
    bool tornDown_ = false;
    std::string reply_;

    std::mutex eventsMutex_;
    std::condition_variable eventsChanged_;
    bool recording_ = false;
    std::vector<testing::RecordedEvent> events_;
};

}  // namespace detail
}  // namespace reactNative
