#pragma once

#include <string>

namespace psdk {
namespace core {

// Where the fixed device path `devicePath` (such as "/var/local/wpp/") lives
// on this build: under the compile-time device root (empty on the device),
// or under the root a test chose (testing/Seams.h). Every fixed path of the
// library goes through here. Thread-safe.
std::string DevicePath(const std::string& devicePath);

} // namespace core
} // namespace psdk
