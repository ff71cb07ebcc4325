#include "VariantReaders.h"

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonObject;
using pndk::format::JsonValue;

// Map entries come in "OPTIONS" order; a key met again keeps its first value.
template <typename Key, typename Value>
void AddFirst(std::unordered_map<Key, Value>& map, Key key, Value value)
{
    map.emplace(key, std::move(value));
}

// The key of an option for the margin and page-colour maps: -1 (no member
// of Enum) rather than INVALID for a name that is not one of Enum's.
template <typename Enum>
Enum StrictOptionKey(const std::string& name)
{
    Enum key;
    ParseEnumName(name, key);
    return key;
}

float SideOf(const JsonObject& margin, const char* side)
{
    const JsonValue value = margin.Get(side);
    return value.IsNumber() ? NarrowToFloat(value.ToDouble()) : 0.0f;
}

} // namespace

int32_t IndexDefault(const JsonObject& variant, BuiltInType type)
{
    const JsonValue member = GetPresetTypeValue(variant, type);
    if (member.IsNull()) {
        return -1;
    }
    return member.ToInteger();
}

FloatRange RangeDefault(const JsonObject& variant, BuiltInType type)
{
    return FloatRangeFromJson(GetPresetTypeValue(variant, type));
}

ToggleStatus ToggleDefault(const JsonObject& variant, BuiltInType type)
{
    const JsonValue member = GetPresetTypeValue(variant, type);
    if (member.IsNull()) {
        return ToggleStatus::INVALID;
    }
    return member.ToBoolean() ? ToggleStatus::ON : ToggleStatus::OFF;
}

std::vector<float> Ramp(const JsonObject& variant)
{
    std::vector<float> ramp;
    const pndk::format::JsonArray options = variant.Get("OPTIONS").InspectArray();
    for (int index = 0; index < options.Size(); ++index) {
        const JsonValue step = options.At(index);
        if (step.IsNull()) {
            ramp.push_back(-1.0f);
        } else {
            ramp.push_back(step.IsNumber() ? NarrowToFloat(step.ToDouble()) : 0.0f);
        }
    }
    return ramp;
}

bool IsOptionIndex(const JsonObject& variant, int index)
{
    return index >= 0 && index < variant.Get("OPTIONS").InspectArray().Size();
}

JsonObject OptionValues(const JsonObject& variant)
{
    return variant.Get("VALUES").InspectObject();
}

std::unordered_map<ColumnCountModeType, int> ColumnCountMap(const JsonObject& variant)
{
    std::unordered_map<ColumnCountModeType, int> map;
    ForEachOption(variant, OptionValues(variant), [&](const std::string& name, const JsonValue& value) {
        AddFirst(map, OptionValue<ColumnCountModeType>(name), value.IsNull() ? -1 : value.ToInteger());
    });
    return map;
}

std::unordered_map<LineSpacingModeType, float> LineSpacingFactorMap(const JsonObject& variant)
{
    std::unordered_map<LineSpacingModeType, float> map;
    ForEachOption(variant, OptionValues(variant), [&](const std::string& name, const JsonValue& value) {
        AddFirst(map, OptionValue<LineSpacingModeType>(name), value.IsNull() ? -1.0f : NarrowToFloat(value.ToDouble()));
    });
    return map;
}

std::unordered_map<ReadingProgressModeType, bool> ProgressAvailabilityMap(const JsonObject& variant)
{
    std::unordered_map<ReadingProgressModeType, bool> map;
    // The key comes from the element itself, so a null element reads
    // INVALID like an unknown name.
    const pndk::format::JsonArray options = variant.Get("OPTIONS").InspectArray();
    const JsonObject values = OptionValues(variant);
    for (int index = 0; index < options.Size(); ++index) {
        const JsonValue option = options.At(index);
        const JsonValue value = values.Get(option.ToString());
        AddFirst(map, ReadingProgressModeTypeFromJson(option), value.IsNull() || value.ToBoolean());
    }
    return map;
}

std::unordered_map<ReadingRulerColorType, RgbaColor> RulerColorMap(const JsonObject& variant)
{
    std::unordered_map<ReadingRulerColorType, RgbaColor> map;
    ForEachOption(variant, OptionValues(variant), [&](const std::string& name, const JsonValue& value) {
        AddFirst(map, OptionValue<ReadingRulerColorType>(name), RgbaColorFromJson(value));
    });
    return map;
}

std::unordered_map<PageColorModeType, PageColorSet> PageColorSetMap(const JsonObject& variant)
{
    std::unordered_map<PageColorModeType, PageColorSet> map;
    ForEachOption(variant, OptionValues(variant), [&](const std::string& name, const JsonValue& value) {
        const JsonObject colours = value.InspectObject();
        PageColorSet set;
        set.text = RgbaColorFromJson(colours.Get("text"));
        set.background = RgbaColorFromJson(colours.Get("background"));
        set.popular_highlight = RgbaColorFromJson(colours.Get("popular_highlight"));
        set.selection = RgbaColorFromJson(colours.Get("selection"));
        set.link = RgbaColorFromJson(colours.Get("link"));
        set.note = RgbaColorFromJson(colours.Get("note"));
        set.shading = RgbaColorFromJson(colours.Get("shading"));
        set.periodical_section = RgbaColorFromJson(colours.Get("periodical_section"));
        set.periodical_section_border = RgbaColorFromJson(colours.Get("periodical_section_border"));
        set.periodical_description = RgbaColorFromJson(colours.Get("periodical_description"));
        set.periodical_thumbnail = RgbaColorFromJson(colours.Get("periodical_thumbnail"));
        set.periodical_highlight = RgbaColorFromJson(colours.Get("periodical_highlight"));
        AddFirst(map, StrictOptionKey<PageColorModeType>(name), set);
    });
    return map;
}

std::unordered_map<PageMarginModeType, PageMargin> PageMarginMap(const JsonObject& variant, ColumnCountModeType columns)
{
    std::unordered_map<PageMarginModeType, PageMargin> map;
    // Margins may differ by column mode: a level named after the mode wins,
    // then one for all modes, else the margins are the same for every mode.
    JsonObject values = OptionValues(variant);
    const std::string columnLevel = ColumnCountModeTypeToString(columns);
    if (values.Has(columnLevel)) {
        values = values.Get(columnLevel).InspectObject();
    } else if (values.Has("ALL")) {
        values = values.Get("ALL").InspectObject();
    }
    ForEachOption(variant, values, [&](const std::string& name, const JsonValue& value) {
        const JsonObject sides = value.InspectObject();
        PageMargin margin;
        margin.top = SideOf(sides, "top");
        margin.bottom = SideOf(sides, "bottom");
        margin.left = SideOf(sides, "left");
        margin.right = SideOf(sides, "right");
        AddFirst(map, StrictOptionKey<PageMarginModeType>(name), margin);
    });
    return map;
}

} // namespace presets
} // namespace psdk
