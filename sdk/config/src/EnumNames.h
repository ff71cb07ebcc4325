#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/FontType.h"

// The one table of text forms per enumeration, and the parser and printer
// that every text function of the library is built on. The tables list the
// upper-case names by value from 0; the lower-case form is derived.
namespace psdk {
namespace presets {

template <typename Enum>
struct EnumNames;

template <>
struct EnumNames<AaSettingType> {
    static constexpr const char* kNames[] = {
        "INVALID",
        "BRIGHTNESS",
        "READING_RULER_OPACITY",
        "CONTRAST",
        "FONT_BOLDNESS",
        "FONT_SIZE",
        "COLUMN_COUNT_MODE_BOOKS",
        "COLUMN_COUNT_MODE_PERIODICALS",
        "FONT_ID",
        "JUSTIFICATION_MODE",
        "LANGUAGE_FOR_HINTS",
        "LINE_SPACING_MODE",
        "PAGE_COLOR_MODE",
        "PAGE_MARGIN_MODE",
        "PAGE_MARGIN_MODE_PDF",
        "PAGE_ORIENTATION_MODE",
        "READING_PROGRESS_MODE",
        "READING_RULER_COLOR",
        "READING_RULER_STYLE",
        "ANIMATION",
        "ABOUT_THIS_BOOK",
        "AUTO_BRIGHTNESS",
        "AUTO_PLAY_MEDIA",
        "BOOK_MENTIONS",
        "CONTINUOUS_SCROLLING",
        "CROP_MARGINS",
        "FIT_TO_SCREEN",
        "HYPHENATION",
        "HIGHLIGHT_MENU",
        "MULTI_CHOICE_HINTS",
        "PAGE_ORIENTATION_LOCK",
        "PAGE_REFRESH",
        "PAGE_TURN_ANIMATION",
        "PINYIN",
        "POPULAR_HIGHLIGHTS",
        "PREVIEW_DOUBLE_PAGE_SPREAD",
        "READING_CLOCK",
        "READING_PRESETS",
        "READING_RULER",
        "REAL_TIME_TEXT_HIGHLIGHTING",
        "SHOW_MEDIA",
        "VERTICAL_SCROLLING",
        "VIRTUAL_PANEL",
        "GLOSSA",
    };
};

template <>
struct EnumNames<ToggleStatus> {
    static constexpr const char* kNames[] = {"INVALID", "ON", "OFF"};
};

template <>
struct EnumNames<ColumnCountModeType> {
    static constexpr const char* kNames[] = {"INVALID", "SINGLE", "DOUBLE", "TRIPLE"};
};

template <>
struct EnumNames<JustificationModeType> {
    static constexpr const char* kNames[] = {"INVALID", "NOT_JUSTIFIED", "JUSTIFIED"};
};

template <>
struct EnumNames<LanguageForHintsType> {
    static constexpr const char* kNames[] = {"INVALID", "ENGLISH", "CHINESE"};
};

template <>
struct EnumNames<LineSpacingModeType> {
    static constexpr const char* kNames[] = {"INVALID", "NARROW", "NORMAL", "WIDE"};
};

template <>
struct EnumNames<PageColorModeType> {
    static constexpr const char* kNames[] = {"INVALID", "NORMAL", "NIGHT", "SEPIA", "GREEN"};
};

template <>
struct EnumNames<PageMarginModeType> {
    static constexpr const char* kNames[] = {"INVALID", "NARROW", "NORMAL", "WIDE"};
};

template <>
struct EnumNames<PageOrientationModeType> {
    static constexpr const char* kNames[] = {"INVALID",        "PORTRAIT", "PORTRAIT_DOWN", "LANDSCAPE",
                                             "LANDSCAPE_LEFT", "SYSTEM",   "NONE"};
};

template <>
struct EnumNames<ReadingProgressModeType> {
    static constexpr const char* kNames[] = {"INVALID",   "LOCATION",             "PAGE_NUMBER",
                                             "TIME_LEFT", "TIME_LEFT_IN_CHAPTER", "NONE"};
};

template <>
struct EnumNames<ReadingRulerColorType> {
    static constexpr const char* kNames[] = {"INVALID", "GRAY", "BLUE", "RED", "YELLOW", "ORANGE", "PURPLE", "GREEN"};
};

template <>
struct EnumNames<ReadingRulerStyleType> {
    static constexpr const char* kNames[] = {"INVALID", "BANDED", "SOLID"};
};

template <>
struct EnumNames<PresetType> {
    static constexpr const char* kNames[] = {"INVALID", "BUILT_IN", "CUSTOM", "USER_DEFINED", "BUILT_IN_FALLBACK"};
};

template <>
struct EnumNames<BuiltInType> {
    static constexpr const char* kNames[] = {"INVALID", "DEFAULT", "COMPACT", "STANDARD", "LARGE", "LOW_VISION"};
};

template <>
struct EnumNames<FontType> {
    static constexpr const char* kNames[] = {"INVALID", "SYSTEM", "READER", "DOWNLOADED", "SIDELOADED", "PUBLISHER"};
};

// True when `text` is `upperName` itself or the same name in lower case.
bool MatchesEnumName(const std::string& text, const char* upperName);

// Stores the value named by `text` and returns true; stores -1 and returns
// false when no member has that name.
template <typename Enum>
bool ParseEnumName(const std::string& text, Enum& out)
{
    const auto& names = EnumNames<Enum>::kNames;
    for (std::size_t value = 0; value < std::size(names); ++value) {
        if (MatchesEnumName(text, names[value])) {
            out = static_cast<Enum>(value);
            return true;
        }
    }
    out = static_cast<Enum>(-1);
    return false;
}

// The upper-case name of `value`, "" outside the enumeration.
template <typename Enum>
std::string EnumName(Enum value)
{
    const auto& names = EnumNames<Enum>::kNames;
    const auto index = static_cast<int64_t>(value);
    if (index < 0 || index >= static_cast<int64_t>(std::size(names))) {
        return std::string();
    }
    return names[index];
}

} // namespace presets
} // namespace psdk
