#pragma once

#include "psdk/presets/Export.h"

namespace psdk {
namespace framework {

// Runs the presets library's update handlers once after the library's
// version changed, recording the new version in "psdk-updates.db" of the
// cache folder. `device_type` is that of the device context: 1 and 2
// Android, 3 e-paper, 4 iOS.
//
// True when the handlers ran. False when the recorded version is this
// library's or a later one, when a handler failed with an exception (the
// new version is recorded all the same, so it is not retried), and for
// device type 0, which opens nothing. Throws std::runtime_error when the
// cache folder cannot be made. Thread-safe: runs never overlap.
PSDK_EXPORT bool RunUpdater(int device_type);

// RunUpdater(3): the e-paper device.
PSDK_EXPORT bool RunEinkUpdater();

} // namespace framework
} // namespace psdk
