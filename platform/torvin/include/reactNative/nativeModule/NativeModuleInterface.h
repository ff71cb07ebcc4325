#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace nativeModule {

namespace method {
class MethodAggregator;
}
namespace constant {
class ConstantAggregator;
}

namespace detail {

// Something a native module asks of the script; carried to the host's
// script thread and handled there in the order it was sent.
struct ScriptMessage {
    enum class Kind { Event, ModuleCall, Callback };
    Kind kind = Kind::Event;
    std::string name;    // event name, or JS module name
    std::string method;  // JS module method (ModuleCall only)
    long long callbackId = 0;
    utils::json::JsonContainer body;
};

// The host's end of a module's connection to the script.
class ScriptChannel {
public:
    virtual ~ScriptChannel();
    // Queues the message and returns at once; false when the host is gone.
    virtual bool post(ScriptMessage&& message) = 0;
};

}  // namespace detail

// What the host sees of a native module.
class NativeModuleInterface {
public:
    virtual void callJSModule(const std::string& moduleName, const std::string& methodName,
                              utils::json::JsonContainer&& args) = 0;
    virtual ~NativeModuleInterface();
    virtual void shutdown() = 0;
    virtual void invokeJSCallback(long long callbackId, utils::json::JsonContainer&& args) = 0;
    virtual std::string getName() = 0;
    virtual void aggregateMethods(method::MethodAggregator& aggregator) = 0;
    virtual void aggregateConstants(constant::ConstantAggregator& aggregator) = 0;
    virtual void triggerAggregateConstants() = 0;
    virtual void triggerAggregateMethods() = 0;
    virtual utils::json::JsonContainer invoke(long long methodId, utils::json::JsonContainer&& args,
                                              long long callId) = 0;
    virtual void onShutdown() = 0;

    // Sends the named event to the script's listeners. Safe from any thread,
    // also while the caller holds a lock: the event is queued and this
    // returns at once. Events sent before a host takes the module wait for it.
    void sendJSEvent(const std::string& name, utils::json::JsonContainer&& body);

    // Called by the host when it takes the module and when it lets it go.
    void attachScriptChannel(std::shared_ptr<detail::ScriptChannel> channel);
    void detachScriptChannel();

protected:
    // Hands a message to the host, or keeps it until a host is attached.
    void postToScript(detail::ScriptMessage&& message);

private:
    std::mutex channelMutex_;
    std::shared_ptr<detail::ScriptChannel> channel_;
    bool detached_ = false;
    std::vector<detail::ScriptMessage> waiting_;
};

}  // namespace nativeModule
}  // namespace reactNative
