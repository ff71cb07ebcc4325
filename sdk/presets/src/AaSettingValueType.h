#pragma once

#include "psdk/presets/AaSettingTypes.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace psdk {
namespace presets {

// The value that marks a setting as not set: 0 (INVALID) for the
// enumerations and ToggleStatus, -1 for the integers and -1.0 for floats.
template <typename T>
constexpr T UnsetValue()
{
    if constexpr (std::is_enum<T>::value) {
        return static_cast<T>(0);
    } else {
        return static_cast<T>(-1);
    }
}

template <typename T>
constexpr bool IsUnset(T value)
{
    return value == UnsetValue<T>();
}

// Names a setting's value type in a generic call.
template <typename T>
struct ValueTag {
    using type = T;
};

// Calls visit(ValueTag<T>()) with the value type T of `type`: int for the
// indices and BRIGHTNESS, float for READING_RULER_OPACITY, long long for
// FONT_ID, the value enumerations for their settings and ToggleStatus for
// ANIMATION to GLOSSA. Returns false, without calling `visit`, for a type
// outside 1..43. Pure; any thread.
template <typename Visit>
bool VisitSettingValueType(AaSettingType type, Visit&& visit)
{
    switch (type) {
    case AaSettingType::BRIGHTNESS:
    case AaSettingType::CONTRAST:
    case AaSettingType::FONT_BOLDNESS:
    case AaSettingType::FONT_SIZE:
        visit(ValueTag<int>());
        return true;
    case AaSettingType::READING_RULER_OPACITY:
        visit(ValueTag<float>());
        return true;
    case AaSettingType::FONT_ID:
        visit(ValueTag<long long>());
        return true;
    case AaSettingType::COLUMN_COUNT_MODE_BOOKS:
    case AaSettingType::COLUMN_COUNT_MODE_PERIODICALS:
        visit(ValueTag<ColumnCountModeType>());
        return true;
    case AaSettingType::JUSTIFICATION_MODE:
        visit(ValueTag<JustificationModeType>());
        return true;
    case AaSettingType::LANGUAGE_FOR_HINTS:
        visit(ValueTag<LanguageForHintsType>());
        return true;
    case AaSettingType::LINE_SPACING_MODE:
        visit(ValueTag<LineSpacingModeType>());
        return true;
    case AaSettingType::PAGE_COLOR_MODE:
        visit(ValueTag<PageColorModeType>());
        return true;
    case AaSettingType::PAGE_MARGIN_MODE:
    case AaSettingType::PAGE_MARGIN_MODE_PDF:
        visit(ValueTag<PageMarginModeType>());
        return true;
    case AaSettingType::PAGE_ORIENTATION_MODE:
        visit(ValueTag<PageOrientationModeType>());
        return true;
    case AaSettingType::READING_PROGRESS_MODE:
        visit(ValueTag<ReadingProgressModeType>());
        return true;
    case AaSettingType::READING_RULER_COLOR:
        visit(ValueTag<ReadingRulerColorType>());
        return true;
    case AaSettingType::READING_RULER_STYLE:
        visit(ValueTag<ReadingRulerStyleType>());
        return true;
    default:
        break;
    }
    const auto number = static_cast<int32_t>(type);
    if (number >= static_cast<int32_t>(AaSettingType::ANIMATION) &&
        number <= static_cast<int32_t>(AaSettingType::GLOSSA)) {
        visit(ValueTag<ToggleStatus>());
        return true;
    }
    return false;
}

} // namespace presets
} // namespace psdk
