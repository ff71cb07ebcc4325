#pragma once

#include <functional>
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

// Forgets what the e-paper font sources read from their files (the font
// properties file and the user font list) and the default font families the
// rule books keep for the process, as a fresh process would. Not
// thread-safe: no font source may be in use meanwhile.
void ResetProcessCaches();

// From now on the presets manager's first start looks for the earlier
// reading application's settings in `folder` (ending in a slash) instead of
// "/var/local/java/prefs/" under the device root. An empty folder goes back
// to that default. Thread-safe.
void SetLegacyPrefsFolder(const std::string& folder);

// From now on a store that met a failing file calls `pause` where it would
// wait for a passing fault of the storage to be over before it looks again
// (core/StoreFileSwap.h); an empty function waits again. A test's pause can
// end the fault it made. Thread-safe; `pause` runs on the thread that looks.
void SetPassingFaultPause(std::function<void()> pause);

// From now on `step` is called with the name of each step a swap of store
// files reaches ("fresh made", "fresh filled", "named whole", "kept aside",
// "in place", "folder synced", and at an open "finishing: kept aside",
// "finishing: in place"; core/StoreFileSwap.cpp), on the thread that makes
// it; empty: nothing is called. A test may end the process there.
// Thread-safe.
void SetStoreSwapStep(std::function<void(const std::string& step)> step);

} // namespace testing
} // namespace psdk
