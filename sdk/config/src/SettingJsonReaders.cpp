#include "SettingJsonReaders.h"

#include "EnumNames.h"

#include <limits>

namespace psdk {
namespace presets {
namespace {

int32_t IntegerMember(const pndk::format::JsonObject& object, const char* name)
{
    if (!object.Has(name)) {
        return -1;
    }
    const pndk::format::JsonValue member = object.Get(name);
    if (member.IsNull()) {
        return -1;
    }
    return member.IsNumber() ? member.ToInteger() : 0;
}

float FloatMember(const pndk::format::JsonObject& object, const char* name)
{
    if (!object.Has(name)) {
        return -1.0f;
    }
    const pndk::format::JsonValue member = object.Get(name);
    if (member.IsNull()) {
        return -1.0f;
    }
    return member.IsNumber() ? NarrowToFloat(member.ToDouble()) : 0.0f;
}

} // namespace

// Narrowing a double beyond the float range is undefined; saturate as the
// hardware would.
float NarrowToFloat(double value)
{
    if (value > std::numeric_limits<float>::max()) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -std::numeric_limits<float>::max()) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

pndk::format::JsonValue GetPresetTypeValue(const pndk::format::JsonObject& variant, BuiltInType builtInType)
{
    const std::string name = EnumName(builtInType);
    if (variant.Has(name)) {
        return variant.Get(name);
    }
    return pndk::format::JsonValue();
}

RgbaColor RgbaColorFromJson(const pndk::format::JsonValue& value)
{
    RgbaColor color;
    if (value.IsNull()) {
        return color;
    }
    // A value that is no object reads as an empty one.
    const pndk::format::JsonObject object = value.InspectObject();
    color.r = IntegerMember(object, "r");
    color.g = IntegerMember(object, "g");
    color.b = IntegerMember(object, "b");
    color.a = FloatMember(object, "a");
    return color;
}

FloatRange FloatRangeFromJson(const pndk::format::JsonValue& value)
{
    FloatRange range;
    if (value.IsNull()) {
        return range;
    }
    const pndk::format::JsonObject object = value.InspectObject();
    range.default_value = FloatMember(object, "default");
    range.lower_bound = FloatMember(object, "lower_bound");
    range.upper_bound = FloatMember(object, "upper_bound");
    return range;
}

ReadingProgressModeType ReadingProgressModeTypeFromJson(const pndk::format::JsonValue& value)
{
    if (value.IsNull()) {
        return ReadingProgressModeType::INVALID;
    }
    ReadingProgressModeType mode = ReadingProgressModeType::INVALID;
    if (!ParseEnumName(value.IsString() ? value.ToString() : std::string(), mode)) {
        return ReadingProgressModeType::INVALID;
    }
    return mode;
}

} // namespace presets
} // namespace psdk
