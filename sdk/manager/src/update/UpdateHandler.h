#pragma once

#include "core/VersionNumber.h"

namespace psdk {
namespace core {

// One step that adapts what an earlier version of the library left behind.
// The updater calls it once per version change, on the updater's thread.
class UpdateHandler {
public:
    virtual ~UpdateHandler() = default;

    // Adapts the data of `previous` (0.0.0.0 when no version was recorded)
    // to `current`. The result is informative only: the updater does not
    // retry a step that returned false. A std::exception stops the update.
    virtual bool HandleUpdate(int device_type, const VersionNumber& previous, const VersionNumber& current) = 0;
};

} // namespace core
} // namespace psdk
