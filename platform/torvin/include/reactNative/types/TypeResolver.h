#pragma once

#include <string>
#include <typeinfo>
#include <vector>

namespace reactNative {
namespace types {

// Names of native types as refusal messages show them. The parameter types a
// JS method may take have fixed names ("long long", "bool", "std::string",
// "utils::json::JsonContainer", "int"), whatever the compiler spells; any
// other type gets its demangled run-time name (without a leading '*' of the
// raw name), or the raw name where demangling fails.
class TypeResolver {
public:
    static std::string getTypeName(const std::type_info& type);

    // The names of Args in order, joined by ", ".
    template <typename... Args>
    static std::string getTypeNameImpl() {
        std::vector<std::string> names{getTypeName(typeid(Args))...};
        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) {
                joined += ", ";
            }
            joined += names[i];
        }
        return joined;
    }
};

}  // namespace types
}  // namespace reactNative
