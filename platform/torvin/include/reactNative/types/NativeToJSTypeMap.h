#pragma once

#include <typeinfo>

#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace types {

// Which JSON kinds a script argument may have for each native parameter type.
// Every JS number reaches native code as INT64 when it is whole and fits in
// 64 bits, as DOUBLE otherwise, so number parameters take both kinds and a
// DOUBLE is rounded on conversion.
//
//   native type                  accepted JSON kinds
//   long long, int               INT64, DOUBLE
//   bool                         BOOL
//   std::string                  STRING
//   utils::json::JsonContainer   every kind
//   any other type               none
class NativeToJSTypeMap {
public:
    static bool checkCompatibility(const std::type_info& nativeType, utils::json::JsonContainer::Type jsonType);
};

}  // namespace types
}  // namespace reactNative
