// What an end-to-end test of a device program needs from the machine.
#pragma once

#include <cstdlib>
#include <string>

#include "devicepath/DevicePath.h"

namespace corvanetest {

// Why such a test must not run in this build: without DEVICE_ROOT it would
// write the device's own files. Null when it may.
inline const char* unsafeBuildForDeviceTests() {
    if (std::string(devicepath::root()).empty()) {
        return "needs a build with DEVICE_ROOT set; it would write the device's own files";
    }
    return nullptr;
}

// What the machine lacks that such a test needs (the private bus, a display);
// null when it has both. A test fails on it rather than skipping: a skipped
// program test would hide a broken set-up.
inline const char* missingDeviceServices() {
    if (std::getenv("VESK_BUS_ADDRESS") == nullptr || std::getenv("DISPLAY") == nullptr) {
        return "needs the private bus and a display (scripts/test starts both)";
    }
    return nullptr;
}

}  // namespace corvanetest
