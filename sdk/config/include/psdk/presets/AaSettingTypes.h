#pragma once

#include <cstdint>
#include <string>

#include "psdk/presets/Export.h"

// The numbers of the reading settings, of their values and of the kinds of
// preset. They are stored in every preset and context file and crossed by
// every caller, so they never change.
//
// Text forms: every parser accepts exactly the upper-case name or the same
// name in lower case ("FONT_SIZE", "font_size"; not "Font_Size"). On success
// it stores the value and returns true ("INVALID" and "invalid" give 0); on
// failure it stores -1, which is no member, and returns false. Printers give
// the upper-case name, or "" for a value outside the enumeration.
//
// All functions here are pure and may be called from any thread.
namespace psdk {
namespace presets {

enum class AaSettingType : int32_t {
    INVALID = 0,
    BRIGHTNESS = 1,
    READING_RULER_OPACITY = 2,
    CONTRAST = 3,
    FONT_BOLDNESS = 4,
    FONT_SIZE = 5,
    COLUMN_COUNT_MODE_BOOKS = 6,
    COLUMN_COUNT_MODE_PERIODICALS = 7,
    FONT_ID = 8,
    JUSTIFICATION_MODE = 9,
    LANGUAGE_FOR_HINTS = 10,
    LINE_SPACING_MODE = 11,
    PAGE_COLOR_MODE = 12,
    PAGE_MARGIN_MODE = 13,
    PAGE_MARGIN_MODE_PDF = 14,
    PAGE_ORIENTATION_MODE = 15,
    READING_PROGRESS_MODE = 16,
    READING_RULER_COLOR = 17,
    READING_RULER_STYLE = 18,
    ANIMATION = 19,
    ABOUT_THIS_BOOK = 20,
    AUTO_BRIGHTNESS = 21,
    AUTO_PLAY_MEDIA = 22,
    BOOK_MENTIONS = 23,
    CONTINUOUS_SCROLLING = 24,
    CROP_MARGINS = 25,
    FIT_TO_SCREEN = 26,
    HYPHENATION = 27,
    HIGHLIGHT_MENU = 28,
    MULTI_CHOICE_HINTS = 29,
    PAGE_ORIENTATION_LOCK = 30,
    PAGE_REFRESH = 31,
    PAGE_TURN_ANIMATION = 32,
    PINYIN = 33,
    POPULAR_HIGHLIGHTS = 34,
    PREVIEW_DOUBLE_PAGE_SPREAD = 35,
    READING_CLOCK = 36,
    READING_PRESETS = 37,
    READING_RULER = 38,
    REAL_TIME_TEXT_HIGHLIGHTING = 39,
    SHOW_MEDIA = 40,
    VERTICAL_SCROLLING = 41,
    VIRTUAL_PANEL = 42,
    GLOSSA = 43,
};

// The value of every on/off setting.
enum class ToggleStatus : int32_t { INVALID = 0, ON = 1, OFF = 2 };

// COLUMN_COUNT_MODE_BOOKS and COLUMN_COUNT_MODE_PERIODICALS.
enum class ColumnCountModeType : int32_t { INVALID = 0, SINGLE = 1, DOUBLE = 2, TRIPLE = 3 };

enum class JustificationModeType : int32_t { INVALID = 0, NOT_JUSTIFIED = 1, JUSTIFIED = 2 };

enum class LanguageForHintsType : int32_t { INVALID = 0, ENGLISH = 1, CHINESE = 2 };

enum class LineSpacingModeType : int32_t { INVALID = 0, NARROW = 1, NORMAL = 2, WIDE = 3 };

enum class PageColorModeType : int32_t { INVALID = 0, NORMAL = 1, NIGHT = 2, SEPIA = 3, GREEN = 4 };

// PAGE_MARGIN_MODE and PAGE_MARGIN_MODE_PDF.
enum class PageMarginModeType : int32_t { INVALID = 0, NARROW = 1, NORMAL = 2, WIDE = 3 };

enum class PageOrientationModeType : int32_t {
    INVALID = 0,
    PORTRAIT = 1,
    PORTRAIT_DOWN = 2,
    LANDSCAPE = 3,
    LANDSCAPE_LEFT = 4,
    SYSTEM = 5,
    NONE = 6,
};

enum class ReadingProgressModeType : int32_t {
    INVALID = 0,
    LOCATION = 1,
    PAGE_NUMBER = 2,
    TIME_LEFT = 3,
    TIME_LEFT_IN_CHAPTER = 4,
    NONE = 5,
};

enum class ReadingRulerColorType : int32_t {
    INVALID = 0,
    GRAY = 1,
    BLUE = 2,
    RED = 3,
    YELLOW = 4,
    ORANGE = 5,
    PURPLE = 6,
    GREEN = 7,
};

enum class ReadingRulerStyleType : int32_t { INVALID = 0, BANDED = 1, SOLID = 2 };

enum class PresetType : int32_t { INVALID = 0, BUILT_IN = 1, CUSTOM = 2, USER_DEFINED = 3, BUILT_IN_FALLBACK = 4 };

enum class BuiltInType : int32_t { INVALID = 0, DEFAULT = 1, COMPACT = 2, STANDARD = 3, LARGE = 4, LOW_VISION = 5 };

// One colour of the rule book; -1 (and -1.0 for `a`) marks a colour that is
// not given.
struct RgbaColor {
    int32_t r = -1;
    int32_t g = -1;
    int32_t b = -1;
    float a = -1.0f; // opacity, 0.0 to 1.0
};

// A bounded float setting (the reading-ruler opacity); -1.0 marks a bound
// that is not given.
struct FloatRange {
    float default_value = -1.0f;
    float lower_bound = -1.0f;
    float upper_bound = -1.0f;
};

PSDK_EXPORT std::string AaSettingTypeToString(AaSettingType type);
PSDK_EXPORT bool AaSettingTypeFromString(std::string text, AaSettingType& out);

PSDK_EXPORT bool ColumnCountModeTypeFromString(std::string text, ColumnCountModeType& out);
PSDK_EXPORT bool JustificationModeTypeFromString(std::string text, JustificationModeType& out);
PSDK_EXPORT bool LanguageForHintsTypeFromString(std::string text, LanguageForHintsType& out);
PSDK_EXPORT bool LineSpacingModeTypeFromString(std::string text, LineSpacingModeType& out);
PSDK_EXPORT bool PageColorModeTypeFromString(std::string text, PageColorModeType& out);
PSDK_EXPORT bool PageMarginModeTypeFromString(std::string text, PageMarginModeType& out);
PSDK_EXPORT bool PageOrientationModeTypeFromString(std::string text, PageOrientationModeType& out);
PSDK_EXPORT bool ReadingProgressModeTypeFromString(std::string text, ReadingProgressModeType& out);
PSDK_EXPORT bool ReadingRulerColorTypeFromString(std::string text, ReadingRulerColorType& out);
PSDK_EXPORT bool ReadingRulerStyleTypeFromString(std::string text, ReadingRulerStyleType& out);

PSDK_EXPORT std::string PageOrientationModeTypeToString(PageOrientationModeType type);
PSDK_EXPORT std::string ColumnCountModeTypeToString(ColumnCountModeType type);
PSDK_EXPORT std::string ToggleStatusToString(ToggleStatus status);

// "BUILT_IN" parses as a preset type only; "DEFAULT" as a built-in type only.
PSDK_EXPORT bool PresetTypeFromString(std::string text, PresetType& out);
PSDK_EXPORT bool BuiltInTypeFromString(std::string text, BuiltInType& out);

// The name under which a preset's kind is reported: the built-in type's
// name for a BUILT_IN preset ("LOW_VISION"), else the preset type's name
// ("CUSTOM"); "" for a value outside either enumeration. "BUILT_IN" itself
// is never produced.
PSDK_EXPORT std::string PresetTypeName(PresetType type, BuiltInType builtInType);

} // namespace presets
} // namespace psdk
