#include "reactNative/testing/HostTestDriver.h"

#include <utility>

#include "Runtime.h"

namespace reactNative {
namespace testing {

HostTestDriver::HostTestDriver(ReactNative& host) : host_(host) { host_.runtime().setRecording(true); }

HostTestDriver::~HostTestDriver() { host_.runtime().setRecording(false); }

MethodOutcome HostTestDriver::callMethod(const std::string& module, const std::string& method,
                                         utils::json::JsonContainer args) {
    return host_.runtime().callMethod(module, method, std::move(args));
}

bool HostTestDriver::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) {
    return host_.runtime().waitForEvent(name, timeout);
}

std::vector<RecordedEvent> HostTestDriver::takeEvents() { return host_.runtime().takeEvents(); }

void HostTestDriver::flush() {
    host_.runtime().runSync([]() {});
}

}  // namespace testing
}  // namespace reactNative
