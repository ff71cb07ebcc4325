#pragma once

#include <cstddef>
#include <string>

namespace wppLauncherUtils {

// The most a launch configuration may hold, in bytes.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
// The most an application bundle may hold, in bytes.
constexpr std::size_t kMaxBundleBytes = 16 * 1024 * 1024;

// Whether `path` names a regular file of at most `maxBytes` that can be
// opened for reading; otherwise false with the reason in *why (missing,
// unreadable, a FIFO or device, too large). Never waits on a FIFO or a
// device. Thread-safe.
bool checkRegularFile(const std::string& path, std::size_t maxBytes, std::string* why);

// Reads the whole of `path` into *text under the same conditions; a file
// that grows past `maxBytes` while it is read fails as well. *text is left
// unchanged on failure. Thread-safe.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why);

}  // namespace wppLauncherUtils
