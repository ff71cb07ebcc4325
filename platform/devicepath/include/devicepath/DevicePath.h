#pragma once

#include <string>

#ifndef PAGORA_DEVICE_ROOT
#define PAGORA_DEVICE_ROOT ""
#endif

namespace devicepath {

// The folder every fixed device path lives under: empty on the device,
// a private folder for development runs and end-to-end tests.
inline const char* root() { return PAGORA_DEVICE_ROOT; }

// Maps an absolute device path such as "/var/local/wpp/x.db" to where it
// lives on this build.
inline std::string path(const std::string& devicePath) { return std::string(root()) + devicePath; }

}  // namespace devicepath
