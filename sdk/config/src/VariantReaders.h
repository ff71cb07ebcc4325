#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/PageColorSet.h"
#include "psdk/presets/PageMargin.h"

#include "EnumNames.h"
#include "SettingJsonReaders.h"

#include "pndk/format/JsonObject.h"

// What the rule book's accessors read from one resolved setting variant:
// defaults per built-in preset type, ramps, option lists and the maps of
// the values behind the options. Each kind answers its absent value for a
// member that is missing or null. Pure; any thread, as long as the variant
// is not changed meanwhile.
namespace psdk {
namespace presets {

// The preset type's own member as an integer (0 when it is no number);
// -1 when absent.
int32_t IndexDefault(const pndk::format::JsonObject& variant, BuiltInType type);

// The preset type's own member as a range; -1.0 everywhere when absent.
FloatRange RangeDefault(const pndk::format::JsonObject& variant, BuiltInType type);

// ON for JSON true, OFF for any other present value, INVALID when absent.
ToggleStatus ToggleDefault(const pndk::format::JsonObject& variant, BuiltInType type);

// "OPTIONS" as floats: null -1.0, another non-number 0.0; empty without it.
std::vector<float> Ramp(const pndk::format::JsonObject& variant);

// 0 <= index < the number of "OPTIONS".
bool IsOptionIndex(const pndk::format::JsonObject& variant, int index);

// Calls visit(name, value) for each element of "OPTIONS" in order: name is
// the element's text (empty for a non-text), value the member of "VALUES"
// so named (JSON null when absent; an absent "VALUES" reads as an empty
// object), a view that lives as long as the variant.
template <typename Visit>
void ForEachOption(const pndk::format::JsonObject& variant, const pndk::format::JsonObject& values, Visit&& visit)
{
    const pndk::format::JsonArray options = variant.Get("OPTIONS").InspectArray();
    for (int index = 0; index < options.Size(); ++index) {
        const std::string name = options.At(index).ToString();
        visit(name, values.Get(name));
    }
}

// The variant's "VALUES", or an empty object.
pndk::format::JsonObject OptionValues(const pndk::format::JsonObject& variant);

// The preset type's own member as a name of Enum; INVALID when absent, not
// a text or no name of Enum.
template <typename Enum>
Enum EnumDefault(const pndk::format::JsonObject& variant, BuiltInType type)
{
    const pndk::format::JsonValue member = GetPresetTypeValue(variant, type);
    Enum value = Enum::INVALID;
    if (member.IsNull() || !ParseEnumName(member.ToString(), value)) {
        return Enum::INVALID;
    }
    return value;
}

// The value named by an option; INVALID for a null or unknown name.
template <typename Enum>
Enum OptionValue(const std::string& name)
{
    Enum value = Enum::INVALID;
    return ParseEnumName(name, value) ? value : Enum::INVALID;
}

// One entry per element of "OPTIONS", in order.
template <typename Enum>
std::vector<Enum> OptionList(const pndk::format::JsonObject& variant)
{
    std::vector<Enum> list;
    const pndk::format::JsonArray options = variant.Get("OPTIONS").InspectArray();
    for (int index = 0; index < options.Size(); ++index) {
        list.push_back(OptionValue<Enum>(options.At(index).ToString()));
    }
    return list;
}

// Column mode to column count: -1 when "VALUES" gives none.
std::unordered_map<ColumnCountModeType, int> ColumnCountMap(const pndk::format::JsonObject& variant);
// Line-spacing mode to factor: -1.0 when "VALUES" gives none.
std::unordered_map<LineSpacingModeType, float> LineSpacingFactorMap(const pndk::format::JsonObject& variant);
// Progress mode to availability: true unless "VALUES" gives a value, then
// only JSON true.
std::unordered_map<ReadingProgressModeType, bool> ProgressAvailabilityMap(const pndk::format::JsonObject& variant);
std::unordered_map<ReadingRulerColorType, RgbaColor> RulerColorMap(const pndk::format::JsonObject& variant);
// An option of no page colour name is keyed -1.
std::unordered_map<PageColorModeType, PageColorSet> PageColorSetMap(const pndk::format::JsonObject& variant);
// The margins for `columns`: "VALUES" may first split by column mode name
// or "ALL". An option of no margin name is keyed -1; sides not given are 0.
std::unordered_map<PageMarginModeType, PageMargin> PageMarginMap(const pndk::format::JsonObject& variant,
                                                                 ColumnCountModeType columns);

} // namespace presets
} // namespace psdk
