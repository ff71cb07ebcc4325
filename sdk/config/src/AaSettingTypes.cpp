#include "psdk/presets/AaSettingTypes.h"

#include "EnumNames.h"

namespace psdk {
namespace presets {

bool MatchesEnumName(const std::string& text, const char* upperName)
{
    std::size_t i = 0;
    bool upper = true;
    bool lower = true;
    for (; upperName[i] != '\0'; ++i) {
        if (i >= text.size()) {
            return false;
        }
        const char expected = upperName[i];
        // The names are ASCII: letters, digits and "_".
        const char lowered = (expected >= 'A' && expected <= 'Z') ? static_cast<char>(expected - 'A' + 'a') : expected;
        upper = upper && text[i] == expected;
        lower = lower && text[i] == lowered;
        if (!upper && !lower) {
            return false;
        }
    }
    return i == text.size();
}

std::string AaSettingTypeToString(AaSettingType type) { return EnumName(type); }
bool AaSettingTypeFromString(std::string text, AaSettingType& out) { return ParseEnumName(text, out); }

bool ColumnCountModeTypeFromString(std::string text, ColumnCountModeType& out) { return ParseEnumName(text, out); }
bool JustificationModeTypeFromString(std::string text, JustificationModeType& out) { return ParseEnumName(text, out); }
bool LanguageForHintsTypeFromString(std::string text, LanguageForHintsType& out) { return ParseEnumName(text, out); }
bool LineSpacingModeTypeFromString(std::string text, LineSpacingModeType& out) { return ParseEnumName(text, out); }
bool PageColorModeTypeFromString(std::string text, PageColorModeType& out) { return ParseEnumName(text, out); }
bool PageMarginModeTypeFromString(std::string text, PageMarginModeType& out) { return ParseEnumName(text, out); }
bool PageOrientationModeTypeFromString(std::string text, PageOrientationModeType& out)
{
    return ParseEnumName(text, out);
}
bool ReadingProgressModeTypeFromString(std::string text, ReadingProgressModeType& out)
{
    return ParseEnumName(text, out);
}
bool ReadingRulerColorTypeFromString(std::string text, ReadingRulerColorType& out) { return ParseEnumName(text, out); }
bool ReadingRulerStyleTypeFromString(std::string text, ReadingRulerStyleType& out) { return ParseEnumName(text, out); }

std::string PageOrientationModeTypeToString(PageOrientationModeType type) { return EnumName(type); }
std::string ColumnCountModeTypeToString(ColumnCountModeType type) { return EnumName(type); }
std::string ToggleStatusToString(ToggleStatus status) { return EnumName(status); }

bool PresetTypeFromString(std::string text, PresetType& out) { return ParseEnumName(text, out); }
bool BuiltInTypeFromString(std::string text, BuiltInType& out) { return ParseEnumName(text, out); }

std::string PresetTypeName(PresetType type, BuiltInType builtInType)
{
    if (type == PresetType::BUILT_IN) {
        return EnumName(builtInType);
    }
    return EnumName(type);
}

} // namespace presets
} // namespace psdk
