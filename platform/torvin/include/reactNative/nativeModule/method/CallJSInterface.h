#pragma once

#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace nativeModule {
namespace method {

// The way back from a native method into the script: calls the script
// callback registered under an id with a JSON array of arguments. Handed to
// every method container so that argument types needing it can reach the
// script; it may be called from any thread.
class CallJSInterface {
public:
    virtual ~CallJSInterface();
    virtual void invokeJSCallback(long long callbackId, utils::json::JsonContainer&& args) = 0;
};

}  // namespace method
}  // namespace nativeModule
}  // namespace reactNative
