// What an end-to-end test of a device program needs from the machine.
#pragma once

#include <cstdlib>
#include <string>

#include "devicepath/DevicePath.h"

namespace corvanetest {

// Why such a test cannot run here (a build without DEVICE_ROOT, no private
// bus or no display); null when it can.
inline const char* missingDeviceSetup() {
    if (std::string(devicepath::root()).empty()) {
        return "needs a build with DEVICE_ROOT set";
    }
    if (std::getenv("VESK_BUS_ADDRESS") == nullptr || std::getenv("DISPLAY") == nullptr) {
        return "needs the private bus and a display";
    }
    return nullptr;
}

}  // namespace corvanetest
