#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reactNative/nativeModule/NativeModuleInterface.h"
#include "reactNative/nativeModule/constant/ConstantAggregator.h"
#include "reactNative/nativeModule/method/CallJSInterface.h"
#include "reactNative/nativeModule/method/MethodAggregator.h"
#include "reactNative/nativeModule/method/MethodContainerInterface.h"
#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace nativeModule {

// Base of every JS module. A module overrides getName and usually
// aggregateMethods and aggregateConstants; the host calls the trigger
// operations once, on its script thread, before the script runs.
class NativeModule : public NativeModuleInterface {
public:
    NativeModule();

    // Calls methodName of the script's global object moduleName with the
    // elements of the args array; queued like an event.
    void callJSModule(const std::string& moduleName, const std::string& methodName,
                      utils::json::JsonContainer&& args) override;
    ~NativeModule() override;
    // Called by the host when it shuts down; runs onShutdown.
    void shutdown() override;
    void invokeJSCallback(long long callbackId, utils::json::JsonContainer&& args) override;
    void aggregateMethods(method::MethodAggregator& aggregator) override;
    void aggregateConstants(constant::ConstantAggregator& aggregator) override;
    void triggerAggregateConstants() override;
    void triggerAggregateMethods() override;
    // Invokes the method registered at position methodId; callId is unused.
    utils::json::JsonContainer invoke(long long methodId, utils::json::JsonContainer&& args,
                                      long long callId) override;
    void onShutdown() override;

    const std::vector<std::shared_ptr<method::MethodContainerInterface>>& getMethods() const { return methods_; }
    const std::vector<std::pair<std::string, utils::json::JsonContainer>>& getConstants() const {
        return constants_;
    }

private:
    class CallJS : public method::CallJSInterface {
    public:
        explicit CallJS(NativeModule& module) : module_(module) {}
        void invokeJSCallback(long long callbackId, utils::json::JsonContainer&& args) override;

    private:
        NativeModule& module_;
    };

    CallJS callJS_;
    std::vector<std::shared_ptr<method::MethodContainerInterface>> methods_;
    std::vector<std::pair<std::string, utils::json::JsonContainer>> constants_;
};

}  // namespace nativeModule
}  // namespace reactNative
