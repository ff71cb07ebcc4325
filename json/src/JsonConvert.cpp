#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "JsonText.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace utils {
namespace json {

using Json = nlohmann::json;

using detail::kindOf;

namespace {

template <typename T>
struct Words;

template <>
struct Words<bool> {
    static constexpr const char* access = "Attempting to access bool and type is ";
    static constexpr const char* convert = ": Attempting to convert to bool and type is ";
};
template <>
struct Words<std::string> {
    static constexpr const char* access = "Attempting to access string and type is ";
    [[maybe_unused]] static constexpr const char* convert = "";
};
template <>
struct Words<double> {
    static constexpr const char* access = "Attempting to access double and type is ";
    static constexpr const char* convert = ": Attempting to convert to double and type is ";
};
template <>
struct Words<float> : Words<double> {};
template <>
struct Words<long long> {
    static constexpr const char* access = "Attempting to access long int and type is ";
    static constexpr const char* convert = ": Attempting to convert to int64_t and type is ";
};
template <>
struct Words<int> {
    static constexpr const char* access = "Attempting to access int and type is ";
    static constexpr const char* convert = ": Attempting to convert to int32_t and type is ";
};

template <typename T>
[[noreturn]] void accessFailure(JsonContainer::Type kind) {
    throw utils::Exception(Words<T>::access + JsonContainer::typeToString(kind));
}

template <typename T>
[[noreturn]] void convertFailure(const Json& node, JsonContainer::Type kind) {
    throw utils::Exception(detail::describe(node) + Words<T>::convert + JsonContainer::typeToString(kind));
}

std::int64_t integerOf(const Json& node) {
    if (node.is_number_integer() && !node.is_number_unsigned()) {
        return *node.get_ptr<const Json::number_integer_t*>();
    }
    return static_cast<std::int64_t>(*node.get_ptr<const Json::number_unsigned_t*>());
}

double doubleOf(const Json& node) {
    return *node.get_ptr<const Json::number_float_t*>();
}

const std::string& textOf(const Json& node) {
    return *node.get_ptr<const Json::string_t*>();
}

constexpr double kTwoTo63 = 9223372036854775808.0;

// Halves away from zero; false when the result has no 64-bit value.
bool roundToInt64(double value, std::int64_t& result) {
    const double rounded = std::round(value);
    if (!(rounded >= -kTwoTo63 && rounded < kTwoTo63)) {
        return false;
    }
    result = static_cast<std::int64_t>(rounded);
    return true;
}

int roundAndClampToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(rounded);
}

// Nearest float, ties to even, overflowing to a signed infinity. Spelled out
// because a cast of an out-of-range double is undefined behaviour.
float nearestFloat(double value) {
    // Halfway between FLT_MAX and 2^128: from here on IEEE rounding gives
    // infinity.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;
    if (std::isnan(value)) {
        return static_cast<float>(value);
    }
    if (std::fabs(value) >= kOverflow) {
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    if (std::fabs(value) > FLT_MAX) {
        return value > 0 ? FLT_MAX : -FLT_MAX;
    }
    return static_cast<float>(value);
}

template <typename T>
double readDouble(const Json& node, JsonContainer::Type kind) {
    switch (kind) {
        case JsonContainer::BOOL:
            return node.get_ref<const Json::boolean_t&>() ? 1.0 : 0.0;
        case JsonContainer::INT64: {
            const std::int64_t value = integerOf(node);
            const double converted = static_cast<double>(value);
            if (converted >= kTwoTo63 || static_cast<std::int64_t>(converted) != value) {
                convertFailure<T>(node, kind);
            }
            return converted;
        }
        case JsonContainer::DOUBLE:
            return doubleOf(node);
        case JsonContainer::STRING: {
            double value = 0.0;
            if (!detail::readNumberText(textOf(node), value)) {
                convertFailure<T>(node, kind);
            }
            return value;
        }
        default:
            accessFailure<T>(kind);
    }
}

// The number a DOUBLE or STRING node holds, for the integer targets.
template <typename T>
double numberForInteger(const Json& node, JsonContainer::Type kind) {
    if (kind == JsonContainer::DOUBLE) {
        return doubleOf(node);
    }
    double value = 0.0;
    if (!detail::readNumberText(textOf(node), value)) {
        convertFailure<T>(node, kind);
    }
    return value;
}

JsonContainer copyOf(const Json& node) {
    auto details = std::make_shared<ImplDetails>();
    details->root = std::make_shared<Json>(node);
    details->node = details->root.get();
    return JsonContainer(std::move(details));
}

template <typename T>
T convertNode(const Json& node) {
    const JsonContainer::Type kind = kindOf(node);
    if constexpr (std::is_same_v<T, JsonContainer>) {
        return copyOf(node);
    } else if constexpr (std::is_same_v<T, bool>) {
        switch (kind) {
            case JsonContainer::BOOL:
                return node.get_ref<const Json::boolean_t&>();
            case JsonContainer::INT64:
                return integerOf(node) != 0;
            case JsonContainer::DOUBLE:
                return doubleOf(node) != 0.0;
            case JsonContainer::STRING: {
                bool value = false;
                if (!detail::readTruthWord(textOf(node), value)) {
                    convertFailure<T>(node, kind);
                }
                return value;
            }
            default:
                accessFailure<T>(kind);
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        switch (kind) {
            case JsonContainer::BOOL:
                return node.get_ref<const Json::boolean_t&>() ? "1" : "0";
            case JsonContainer::INT64:
                return std::to_string(integerOf(node));
            case JsonContainer::DOUBLE: {
                std::string text;
                detail::appendShortestDouble(doubleOf(node), text);
                return text;
            }
            case JsonContainer::STRING:
                return textOf(node);
            default:
                accessFailure<T>(kind);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        return readDouble<T>(node, kind);
    } else if constexpr (std::is_same_v<T, float>) {
        return nearestFloat(readDouble<T>(node, kind));
    } else if constexpr (std::is_same_v<T, long long>) {
        switch (kind) {
            case JsonContainer::BOOL:
                return node.get_ref<const Json::boolean_t&>() ? 1 : 0;
            case JsonContainer::INT64:
                return integerOf(node);
            case JsonContainer::DOUBLE:
            case JsonContainer::STRING: {
                std::int64_t value = 0;
                if (!roundToInt64(numberForInteger<T>(node, kind), value)) {
                    convertFailure<T>(node, kind);
                }
                return value;
            }
            default:
                accessFailure<T>(kind);
        }
    } else if constexpr (std::is_same_v<T, int>) {
        switch (kind) {
            case JsonContainer::BOOL:
                return node.get_ref<const Json::boolean_t&>() ? 1 : 0;
            case JsonContainer::INT64:
                // Keeps the low 32 bits, two's complement.
                return static_cast<int>(static_cast<std::uint32_t>(integerOf(node)));
            case JsonContainer::DOUBLE:
            case JsonContainer::STRING:
                return roundAndClampToInt(numberForInteger<T>(node, kind));
            default:
                accessFailure<T>(kind);
        }
    } else {
        static_assert(!std::is_same_v<T, T>, "no reading to this type");
    }
}

}  // namespace

bool JsonContainer::isValue() {
    return !node().is_null();
}

template <typename T>
T JsonContainer::getValue() {
    return convertNode<T>(node());
}

template <typename T>
T JsonContainer::getValue(T defaultValue) {
    if (!isValue()) {
        return defaultValue;
    }
    return getValue<T>();
}

template <typename T>
std::vector<T> JsonContainer::getValuesToVector() {
    Json& n = node();
    assertOperationAllowed(" convert to vector ", ARRAY, kindOf(n));
    const auto& elements = n.get_ref<const Json::array_t&>();
    std::vector<T> result;
    result.reserve(elements.size());
    for (const Json& element : elements) {
        result.push_back(convertNode<T>(element));
    }
    return result;
}

template <typename T>
std::unordered_map<std::string, T> JsonContainer::getValuesToMap() {
    Json& n = node();
    assertOperationAllowed(" convert to map ", OBJECT, kindOf(n));
    const auto& members = n.get_ref<const Json::object_t&>();
    std::unordered_map<std::string, T> result;
    result.reserve(members.size());
    for (const auto& member : members) {
        result.emplace(member.first, convertNode<T>(member.second));
    }
    return result;
}

#define TESSALY_READ(T)                                          \
    template T JsonContainer::getValue<T>();                     \
    template T JsonContainer::getValue<T>(T);                    \
    template std::vector<T> JsonContainer::getValuesToVector<T>(); \
    template std::unordered_map<std::string, T> JsonContainer::getValuesToMap<T>();

TESSALY_READ(JsonContainer)
TESSALY_READ(bool)
TESSALY_READ(std::string)
TESSALY_READ(float)
TESSALY_READ(double)
TESSALY_READ(long long)
TESSALY_READ(int)

#undef TESSALY_READ

}  // namespace json
}  // namespace utils
