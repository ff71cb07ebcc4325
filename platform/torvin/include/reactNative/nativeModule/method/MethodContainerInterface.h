#pragma once

#include <string>

#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace nativeModule {
namespace method {

// How the host hands a method's outcome back to the script.
enum CallKind {
    CALL_KIND_VOID = 0,  // nothing comes back (the script sees undefined)
    CALL_KIND_JSON = 2,  // the JSON value the operation returned
};

// One JS method of a native module: its name, its call kind, and the call
// itself, given the JSON array of the script's arguments.
class MethodContainerInterface {
public:
    explicit MethodContainerInterface(const std::string& name);
    virtual ~MethodContainerInterface();
    virtual utils::json::JsonContainer invoke(utils::json::JsonContainer&& args) = 0;

    const std::string& getName() const { return name_; }
    int getCallKind() const { return callKind_; }
    void setCallKind(int callKind) { callKind_ = callKind; }

private:
    std::string name_;
    int callKind_ = CALL_KIND_VOID;
};

}  // namespace method
}  // namespace nativeModule
}  // namespace reactNative
