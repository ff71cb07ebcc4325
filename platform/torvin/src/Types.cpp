#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "reactNative/types/NativeToJSTypeMap.h"
#include "reactNative/types/TypeResolver.h"

namespace reactNative {
namespace types {

using utils::json::JsonContainer;

bool NativeToJSTypeMap::checkCompatibility(const std::type_info& nativeType, JsonContainer::Type jsonType) {
    if (nativeType == typeid(long long) || nativeType == typeid(int)) {
        return jsonType == JsonContainer::INT64 || jsonType == JsonContainer::DOUBLE;
    }
    if (nativeType == typeid(bool)) {
        return jsonType == JsonContainer::BOOL;
    }
    if (nativeType == typeid(std::string)) {
        return jsonType == JsonContainer::STRING;
    }
    if (nativeType == typeid(JsonContainer)) {
        return true;
    }
    return false;
}

std::string TypeResolver::getTypeName(const std::type_info& type) {
    if (type == typeid(long long)) {
        return "long long";
    }
    if (type == typeid(int)) {
        return "int";
    }
    if (type == typeid(bool)) {
        return "bool";
    }
    if (type == typeid(std::string)) {
        return "std::string";
    }
    if (type == typeid(JsonContainer)) {
        return "utils::json::JsonContainer";
    }
    const char* raw = type.name();
    if (*raw == '*') {
        ++raw;
    }
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) {
        return demangled.get();
    }
    return raw;
}

}  // namespace types
}  // namespace reactNative
