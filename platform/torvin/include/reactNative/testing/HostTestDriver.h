#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "reactNative/ReactNative.h"
#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace testing {

// Result of one method call made the way a script makes it.
struct MethodOutcome {
    bool ok = false;
    utils::json::JsonContainer result;  // null for a method returning nothing
    std::string error;                  // the message of the JS Error otherwise
};

struct RecordedEvent {
    std::string name;
    utils::json::JsonContainer body;
};

// Drives a host from a test without a bundle. While a driver lives, every
// event the script thread delivers is recorded after its listeners ran.
class HostTestDriver {
public:
    explicit HostTestDriver(ReactNative& host);
    ~HostTestDriver();
    HostTestDriver(const HostTestDriver&) = delete;
    HostTestDriver& operator=(const HostTestDriver&) = delete;

    // Calls NativeModules[module][method](...args) on the script thread; args
    // is a JSON array whose elements become the JS arguments.
    MethodOutcome callMethod(const std::string& module, const std::string& method,
                             utils::json::JsonContainer args);
    // Waits until an event of that name has been delivered (also one
    // delivered before the call and not yet taken).
    bool waitForEvent(const std::string& name, std::chrono::milliseconds timeout);
    // The events delivered so far, oldest first; the record starts afresh.
    std::vector<RecordedEvent> takeEvents();
    // Waits until every task queued on the script thread before the call ran.
    void flush();

private:
    ReactNative& host_;
};

}  // namespace testing
}  // namespace reactNative
