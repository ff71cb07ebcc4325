#include "migration/LegacyValues.h"

#include <cstddef>

namespace psdk {
namespace presets {
namespace {

template <typename Enum, std::size_t N>
Enum FromIndex(std::int32_t index, const Enum (&table)[N])
{
    const std::uint32_t position = static_cast<std::uint32_t>(index);
    return position < N ? table[position] : Enum::INVALID;
}

} // namespace

ToggleStatus ToggleStatusFromText(const std::string& text)
{
    if (text == "true") {
        return ToggleStatus::ON;
    }
    if (text == "false") {
        return ToggleStatus::OFF;
    }
    return ToggleStatus::INVALID;
}

LanguageForHintsType LanguageForHintsFromTargetLang(const std::string& text)
{
    if (text == "en") {
        return LanguageForHintsType::ENGLISH;
    }
    if (text == "zh") {
        return LanguageForHintsType::CHINESE;
    }
    return LanguageForHintsType::INVALID;
}

LineSpacingModeType LineSpacingModeFromLegacyIndex(std::int32_t index)
{
    static constexpr LineSpacingModeType kTable[] = {LineSpacingModeType::NARROW, LineSpacingModeType::NORMAL,
                                                     LineSpacingModeType::WIDE};
    return FromIndex(index, kTable);
}

PageMarginModeType PageMarginModeFromLegacyIndex(std::int32_t index)
{
    static constexpr PageMarginModeType kTable[] = {PageMarginModeType::WIDE, PageMarginModeType::NORMAL,
                                                    PageMarginModeType::NARROW};
    return FromIndex(index, kTable);
}

PageOrientationModeType PageOrientationModeFromLegacyIndex(std::int32_t index)
{
    static constexpr PageOrientationModeType kTable[] = {PageOrientationModeType::PORTRAIT,
                                                         PageOrientationModeType::LANDSCAPE};
    return FromIndex(index, kTable);
}

JustificationModeType JustificationModeFromLegacyIndex(std::int32_t index)
{
    static constexpr JustificationModeType kTable[] = {JustificationModeType::NOT_JUSTIFIED,
                                                       JustificationModeType::JUSTIFIED};
    return FromIndex(index, kTable);
}

ReadingProgressModeType ReadingProgressModeFromLegacyIndex(std::int32_t index)
{
    static constexpr ReadingProgressModeType kTable[] = {
        ReadingProgressModeType::PAGE_NUMBER, ReadingProgressModeType::TIME_LEFT_IN_CHAPTER,
        ReadingProgressModeType::TIME_LEFT, ReadingProgressModeType::LOCATION, ReadingProgressModeType::NONE};
    return FromIndex(index, kTable);
}

PresetType PresetTypeFromLegacyName(const std::string& name)
{
    if (name.compare(0, 5, "theme") == 0) {
        return PresetType::USER_DEFINED;
    }
    if (name == "custom") {
        return PresetType::CUSTOM;
    }
    if (name == "compact" || name == "standard" || name == "large" || name == "lowVision") {
        return PresetType::BUILT_IN;
    }
    return PresetType::INVALID;
}

BuiltInType BuiltInTypeFromLegacyName(const std::string& name)
{
    if (PresetTypeFromLegacyName(name) != PresetType::BUILT_IN) {
        return BuiltInType::INVALID;
    }
    if (name == "compact") {
        return BuiltInType::COMPACT;
    }
    if (name == "standard") {
        return BuiltInType::STANDARD;
    }
    if (name == "large") {
        return BuiltInType::LARGE;
    }
    return BuiltInType::LOW_VISION;
}

} // namespace presets
} // namespace psdk
