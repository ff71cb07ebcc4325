#pragma once

#include <string>

namespace reactNative {
namespace detail {

// The script engine keeps characters beyond the Basic Multilingual Plane as
// two surrogates of three bytes each; native code keeps UTF-8. Texts crossing
// between them are converted so that such characters survive both ways.
// Bytes that are not a well-formed character of the other form pass as they
// are.
std::string scriptToUtf8(const std::string& text);
std::string utf8ToScript(const std::string& text);

}  // namespace detail
}  // namespace reactNative
