#pragma once

#include <cjson/cJSON.h>

#include <string>

namespace pndk {
namespace format {
namespace detail {

// Present and not of cJSON's invalid kind.
bool UsableNode(const cJSON* node);

// Text of a node, compact or formatted; the caller checks validity.
std::string Print(const cJSON* node, bool pretty);

// Parses the whole text (nothing but white space may follow the value);
// null when it does not parse.
cJSON* ParseWhole(const char* text);

// A deep copy, or null for no node.
cJSON* Duplicate(const cJSON* node);

} // namespace detail
} // namespace format
} // namespace pndk
