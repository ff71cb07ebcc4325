#pragma once

#include <string>

namespace devicepath {

// The folder every fixed device path lives under: empty on the device,
// a private folder for development runs and end-to-end tests.
const char* root();

// Maps an absolute device path such as "/var/local/wpp/x.db" to where it
// lives on this build.
std::string path(const std::string& devicePath);

}  // namespace devicepath
