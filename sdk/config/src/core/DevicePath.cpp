#include "core/DevicePath.h"

#include "testing/Seams.h"

#include <devicepath/DevicePath.h>

#include <mutex>

namespace psdk {
namespace core {
namespace {

std::mutex root_mutex;
bool root_overridden = false;
std::string root_override;

} // namespace

std::string DevicePath(const std::string& devicePath)
{
    {
        std::lock_guard<std::mutex> lock(root_mutex);
        if (root_overridden) {
            return root_override + devicePath;
        }
    }
    return devicepath::path(devicePath);
}

} // namespace core

namespace testing {

void SetDeviceRoot(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(core::root_mutex);
    core::root_overridden = true;
    core::root_override = folder;
}

void ResetDeviceRoot()
{
    std::lock_guard<std::mutex> lock(core::root_mutex);
    core::root_overridden = false;
    core::root_override.clear();
}

} // namespace testing
} // namespace psdk
