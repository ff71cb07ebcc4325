#include "reactNative/nativeModule/NativeModule.h"

#include <utility>

#include "PagoraUtils/Logger.h"
#include "reactNative/nativeModule/LaunchControllerInterface.h"
#include "reactNative/nativeModule/uiManager/UIViewManagerInterface.h"
#include "utils/Exception.h"

namespace reactNative {
namespace nativeModule {

namespace detail {
ScriptChannel::~ScriptChannel() = default;
}  // namespace detail

namespace method {
CallJSInterface::~CallJSInterface() = default;

MethodContainerInterface::MethodContainerInterface(const std::string& name) : name_(name) {}
MethodContainerInterface::~MethodContainerInterface() = default;
}  // namespace method

namespace uiManager {
UIViewManagerInterface::~UIViewManagerInterface() = default;
}  // namespace uiManager

namespace constant {
void ConstantAggregator::addConstant(const std::string& name, utils::json::JsonContainer value) {
    for (auto& constant : constants_) {
        if (constant.first == name) {
            constant.second = std::move(value);
            return;
        }
    }
    constants_.emplace_back(name, std::move(value));
}
}  // namespace constant

NativeModuleInterface::~NativeModuleInterface() = default;

void NativeModuleInterface::sendJSEvent(const std::string& name, utils::json::JsonContainer&& body) {
    detail::ScriptMessage message;
    message.kind = detail::ScriptMessage::Kind::Event;
    message.name = name;
    message.body = std::move(body);
    postToScript(std::move(message));
}

void NativeModuleInterface::postToScript(detail::ScriptMessage&& message) {
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (channel_) {
        std::string name = message.name;
        if (!channel_->post(std::move(message))) {
            PagoraUtils::Logger::logWarn("Message " + name + " dropped: the JS host has stopped", "JSHost",
                                         __LINE__, 2);
        }
        return;
    }
    if (detached_) {
        PagoraUtils::Logger::logWarn("Message " + message.name + " dropped: the JS host has stopped", "JSHost",
                                     __LINE__, 2);
        return;
    }
    waiting_.push_back(std::move(message));
}

void NativeModuleInterface::attachScriptChannel(std::shared_ptr<detail::ScriptChannel> channel) {
    std::lock_guard<std::mutex> lock(channelMutex_);
    channel_ = std::move(channel);
    detached_ = false;
    for (auto& message : waiting_) {
        channel_->post(std::move(message));
    }
    waiting_.clear();
}

void NativeModuleInterface::detachScriptChannel() {
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (channel_) {
        channel_.reset();
        detached_ = true;
    }
}

NativeModule::NativeModule() : callJS_(*this) {}
NativeModule::~NativeModule() = default;

void NativeModule::callJSModule(const std::string& moduleName, const std::string& methodName,
                                utils::json::JsonContainer&& args) {
    detail::ScriptMessage message;
    message.kind = detail::ScriptMessage::Kind::ModuleCall;
    message.name = moduleName;
    message.method = methodName;
    message.body = std::move(args);
    postToScript(std::move(message));
}

void NativeModule::shutdown() { onShutdown(); }

void NativeModule::invokeJSCallback(long long callbackId, utils::json::JsonContainer&& args) {
    detail::ScriptMessage message;
    message.kind = detail::ScriptMessage::Kind::Callback;
    message.name = "callback";
    message.callbackId = callbackId;
    message.body = std::move(args);
    postToScript(std::move(message));
}

void NativeModule::aggregateMethods(method::MethodAggregator&) {}
void NativeModule::aggregateConstants(constant::ConstantAggregator&) {}

void NativeModule::triggerAggregateMethods() {
    method::MethodAggregator aggregator(this, &callJS_);
    aggregateMethods(aggregator);
    methods_ = aggregator.takeMethods();
}

void NativeModule::triggerAggregateConstants() {
    constant::ConstantAggregator aggregator;
    aggregateConstants(aggregator);
    constants_ = aggregator.takeConstants();
}

utils::json::JsonContainer NativeModule::invoke(long long methodId, utils::json::JsonContainer&& args, long long) {
    if (methodId < 0 || static_cast<unsigned long long>(methodId) >= methods_.size()) {
        throw utils::Exception("no method " + std::to_string(methodId) + " in module " + getName());
    }
    return methods_[static_cast<std::size_t>(methodId)]->invoke(std::move(args));
}

void NativeModule::onShutdown() {}

void NativeModule::CallJS::invokeJSCallback(long long callbackId, utils::json::JsonContainer&& args) {
    module_.invokeJSCallback(callbackId, std::move(args));
}

}  // namespace nativeModule
}  // namespace reactNative
