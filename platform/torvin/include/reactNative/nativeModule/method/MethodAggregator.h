#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reactNative/nativeModule/method/CallJSInterface.h"
#include "reactNative/nativeModule/method/MethodContainer.h"
#include "reactNative/nativeModule/method/MethodContainerInterface.h"
#include "utils/Exception.h"

namespace reactNative {
namespace nativeModule {

class NativeModule;

namespace method {

// Collects the JS methods of one module, in the order they are added.
class MethodAggregator {
public:
    MethodAggregator(NativeModule* module, CallJSInterface* callJS) : module_(module), callJS_(callJS) {}

    // Binds the JS method `name` to `method` of the aggregator's module,
    // which must be a T.
    template <typename T, typename R, typename... Args>
    void addReactNativeMethod(const std::string& name, R (T::*method)(Args...)) {
        T* target = dynamic_cast<T*>(module_);
        if (target == nullptr) {
            throw utils::Exception("method " + name + " is bound to a class its module is not of");
        }
        auto container = std::make_shared<MethodContainer<T, R, Args...>>(name, target, method, callJS_);
        container->setCallKind(CallKindOf<R>::value);
        methods_.push_back(std::move(container));
    }

    NativeModule* getModule() const { return module_; }
    CallJSInterface* getCallJSInterface() const { return callJS_; }
    const std::vector<std::shared_ptr<MethodContainerInterface>>& getMethods() const { return methods_; }
    std::vector<std::shared_ptr<MethodContainerInterface>> takeMethods() { return std::move(methods_); }

private:
    NativeModule* module_;
    CallJSInterface* callJS_;
    std::vector<std::shared_ptr<MethodContainerInterface>> methods_;
};

}  // namespace method
}  // namespace nativeModule
}  // namespace reactNative
