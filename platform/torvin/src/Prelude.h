#pragma once

namespace reactNative {
namespace detail {

// Script evaluated before anything else: a function taking the native entry
// points, the global object and the module description, which installs the
// globals a bundle relies on and returns the host's own entry points.
extern const char* const kPrelude;

}  // namespace detail
}  // namespace reactNative
