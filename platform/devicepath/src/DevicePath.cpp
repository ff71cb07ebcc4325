#include "devicepath/DevicePath.h"

#ifndef PAGORA_DEVICE_ROOT
#define PAGORA_DEVICE_ROOT ""
#endif

namespace devicepath {

const char* root() { return PAGORA_DEVICE_ROOT; }

std::string path(const std::string& devicePath) { return std::string(root()) + devicePath; }

}  // namespace devicepath
