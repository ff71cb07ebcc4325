#include "psdk/framework/RunUpdater.h"

#include "update/ReadingPresetsUpdateHandler.h"
#include "update/UpdaterImpl.h"

#include <memory>
#include <mutex>

namespace psdk {
namespace framework {
namespace {

constexpr int kNoDevice = 0;
constexpr int kEinkDevice = 3;

// Two runs at once would both read the old version and run every handler
// twice over the same files.
std::mutex update_mutex;

} // namespace

bool RunUpdater(int device_type)
{
    if (device_type == kNoDevice) {
        return false;
    }
    std::lock_guard<std::mutex> lock(update_mutex);
    // The updater, its handlers and its store are gone before the lock is
    // released, so the next run reads what this one wrote.
    UpdaterImpl updater(device_type);
    updater.AddUpdateHandler(std::make_unique<presets::ReadingPresetsUpdateHandler>());
    return updater.Update();
}

bool RunEinkUpdater()
{
    return RunUpdater(kEinkDevice);
}

} // namespace framework
} // namespace psdk
