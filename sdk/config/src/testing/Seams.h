#pragma once

#include <string>

// Hooks for tests and in-tree tools only; nothing here is exported from the
// shipped library.
namespace psdk {
namespace testing {

// From now on every fixed device path lives under `folder` instead of the
// compile-time root: the cache folder becomes <folder>/var/local/wpp/.
// Thread-safe.
void SetDeviceRoot(const std::string& folder);

// Back to the compile-time root.
void ResetDeviceRoot();

} // namespace testing
} // namespace psdk
