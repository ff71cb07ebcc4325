#include "psdk/presets/AaSettingTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

// Typed from the setting table, not from the code: these numbers are in
// every stored preset and context.
TEST(AaSettingTypesTest, SettingNumbersAndNamesAreFixed)
{
    struct Row {
        AaSettingType type;
        int number;
        const char* name;
    };
    const Row rows[] = {
        {AaSettingType::INVALID, 0, "INVALID"},
        {AaSettingType::BRIGHTNESS, 1, "BRIGHTNESS"},
        {AaSettingType::READING_RULER_OPACITY, 2, "READING_RULER_OPACITY"},
        {AaSettingType::CONTRAST, 3, "CONTRAST"},
        {AaSettingType::FONT_BOLDNESS, 4, "FONT_BOLDNESS"},
        {AaSettingType::FONT_SIZE, 5, "FONT_SIZE"},
        {AaSettingType::COLUMN_COUNT_MODE_BOOKS, 6, "COLUMN_COUNT_MODE_BOOKS"},
        {AaSettingType::COLUMN_COUNT_MODE_PERIODICALS, 7, "COLUMN_COUNT_MODE_PERIODICALS"},
        {AaSettingType::FONT_ID, 8, "FONT_ID"},
        {AaSettingType::JUSTIFICATION_MODE, 9, "JUSTIFICATION_MODE"},
        {AaSettingType::LANGUAGE_FOR_HINTS, 10, "LANGUAGE_FOR_HINTS"},
        {AaSettingType::LINE_SPACING_MODE, 11, "LINE_SPACING_MODE"},
        {AaSettingType::PAGE_COLOR_MODE, 12, "PAGE_COLOR_MODE"},
        {AaSettingType::PAGE_MARGIN_MODE, 13, "PAGE_MARGIN_MODE"},
        {AaSettingType::PAGE_MARGIN_MODE_PDF, 14, "PAGE_MARGIN_MODE_PDF"},
        {AaSettingType::PAGE_ORIENTATION_MODE, 15, "PAGE_ORIENTATION_MODE"},
        {AaSettingType::READING_PROGRESS_MODE, 16, "READING_PROGRESS_MODE"},
        {AaSettingType::READING_RULER_COLOR, 17, "READING_RULER_COLOR"},
        {AaSettingType::READING_RULER_STYLE, 18, "READING_RULER_STYLE"},
        {AaSettingType::ANIMATION, 19, "ANIMATION"},
        {AaSettingType::ABOUT_THIS_BOOK, 20, "ABOUT_THIS_BOOK"},
        {AaSettingType::AUTO_BRIGHTNESS, 21, "AUTO_BRIGHTNESS"},
        {AaSettingType::AUTO_PLAY_MEDIA, 22, "AUTO_PLAY_MEDIA"},
        {AaSettingType::BOOK_MENTIONS, 23, "BOOK_MENTIONS"},
        {AaSettingType::CONTINUOUS_SCROLLING, 24, "CONTINUOUS_SCROLLING"},
        {AaSettingType::CROP_MARGINS, 25, "CROP_MARGINS"},
        {AaSettingType::FIT_TO_SCREEN, 26, "FIT_TO_SCREEN"},
        {AaSettingType::HYPHENATION, 27, "HYPHENATION"},
        {AaSettingType::HIGHLIGHT_MENU, 28, "HIGHLIGHT_MENU"},
        {AaSettingType::MULTI_CHOICE_HINTS, 29, "MULTI_CHOICE_HINTS"},
        {AaSettingType::PAGE_ORIENTATION_LOCK, 30, "PAGE_ORIENTATION_LOCK"},
        {AaSettingType::PAGE_REFRESH, 31, "PAGE_REFRESH"},
        {AaSettingType::PAGE_TURN_ANIMATION, 32, "PAGE_TURN_ANIMATION"},
        {AaSettingType::PINYIN, 33, "PINYIN"},
        {AaSettingType::POPULAR_HIGHLIGHTS, 34, "POPULAR_HIGHLIGHTS"},
        {AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD, 35, "PREVIEW_DOUBLE_PAGE_SPREAD"},
        {AaSettingType::READING_CLOCK, 36, "READING_CLOCK"},
        {AaSettingType::READING_PRESETS, 37, "READING_PRESETS"},
        {AaSettingType::READING_RULER, 38, "READING_RULER"},
        {AaSettingType::REAL_TIME_TEXT_HIGHLIGHTING, 39, "REAL_TIME_TEXT_HIGHLIGHTING"},
        {AaSettingType::SHOW_MEDIA, 40, "SHOW_MEDIA"},
        {AaSettingType::VERTICAL_SCROLLING, 41, "VERTICAL_SCROLLING"},
        {AaSettingType::VIRTUAL_PANEL, 42, "VIRTUAL_PANEL"},
        {AaSettingType::GLOSSA, 43, "GLOSSA"},
    };
    ASSERT_EQ(std::size(rows), 44u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<int>(row.type), row.number);
        EXPECT_EQ(AaSettingTypeToString(static_cast<AaSettingType>(row.number)), row.name);
        std::string lower = row.name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        for (const std::string& text : {std::string(row.name), lower}) {
            AaSettingType parsed = AaSettingType::GLOSSA;
            EXPECT_TRUE(AaSettingTypeFromString(text, parsed)) << text;
            EXPECT_EQ(static_cast<int>(parsed), row.number) << text;
        }
    }
}

template <typename Enum, bool (*Parser)(std::string, Enum&)>
bool ParseAsInt(const std::string& text, int& out)
{
    Enum value = static_cast<Enum>(99);
    const bool ok = Parser(text, value);
    out = static_cast<int>(value);
    return ok;
}

using IntParser = bool (*)(const std::string&, int&);

const IntParser kSetting = ParseAsInt<AaSettingType, AaSettingTypeFromString>;
const IntParser kColumns = ParseAsInt<ColumnCountModeType, ColumnCountModeTypeFromString>;
const IntParser kJustification = ParseAsInt<JustificationModeType, JustificationModeTypeFromString>;
const IntParser kHints = ParseAsInt<LanguageForHintsType, LanguageForHintsTypeFromString>;
const IntParser kLineSpacing = ParseAsInt<LineSpacingModeType, LineSpacingModeTypeFromString>;
const IntParser kPageColor = ParseAsInt<PageColorModeType, PageColorModeTypeFromString>;
const IntParser kMargin = ParseAsInt<PageMarginModeType, PageMarginModeTypeFromString>;
const IntParser kOrientation = ParseAsInt<PageOrientationModeType, PageOrientationModeTypeFromString>;
const IntParser kProgress = ParseAsInt<ReadingProgressModeType, ReadingProgressModeTypeFromString>;
const IntParser kRulerColor = ParseAsInt<ReadingRulerColorType, ReadingRulerColorTypeFromString>;
const IntParser kRulerStyle = ParseAsInt<ReadingRulerStyleType, ReadingRulerStyleTypeFromString>;
const IntParser kPreset = ParseAsInt<PresetType, PresetTypeFromString>;
const IntParser kBuiltIn = ParseAsInt<BuiltInType, BuiltInTypeFromString>;

// Every value enumeration, its names in number order as the tables give them.
TEST(AaSettingTypesTest, ValueNumbersAreFixed)
{
    struct Row {
        const char* enumeration;
        IntParser parse;
        std::vector<const char*> names;
    };
    const Row rows[] = {
        {"ColumnCountModeType", kColumns, {"INVALID", "SINGLE", "DOUBLE", "TRIPLE"}},
        {"JustificationModeType", kJustification, {"INVALID", "NOT_JUSTIFIED", "JUSTIFIED"}},
        {"LanguageForHintsType", kHints, {"INVALID", "ENGLISH", "CHINESE"}},
        {"LineSpacingModeType", kLineSpacing, {"INVALID", "NARROW", "NORMAL", "WIDE"}},
        {"PageColorModeType", kPageColor, {"INVALID", "NORMAL", "NIGHT", "SEPIA", "GREEN"}},
        {"PageMarginModeType", kMargin, {"INVALID", "NARROW", "NORMAL", "WIDE"}},
        {"PageOrientationModeType",
         kOrientation,
         {"INVALID", "PORTRAIT", "PORTRAIT_DOWN", "LANDSCAPE", "LANDSCAPE_LEFT", "SYSTEM", "NONE"}},
        {"ReadingProgressModeType",
         kProgress,
         {"INVALID", "LOCATION", "PAGE_NUMBER", "TIME_LEFT", "TIME_LEFT_IN_CHAPTER", "NONE"}},
        {"ReadingRulerColorType",
         kRulerColor,
         {"INVALID", "GRAY", "BLUE", "RED", "YELLOW", "ORANGE", "PURPLE", "GREEN"}},
        {"ReadingRulerStyleType", kRulerStyle, {"INVALID", "BANDED", "SOLID"}},
        {"PresetType", kPreset, {"INVALID", "BUILT_IN", "CUSTOM", "USER_DEFINED", "BUILT_IN_FALLBACK"}},
        {"BuiltInType", kBuiltIn, {"INVALID", "DEFAULT", "COMPACT", "STANDARD", "LARGE", "LOW_VISION"}},
    };
    for (const Row& row : rows) {
        for (std::size_t number = 0; number < row.names.size(); ++number) {
            int parsed = -7;
            EXPECT_TRUE(row.parse(row.names[number], parsed)) << row.enumeration << " " << row.names[number];
            EXPECT_EQ(parsed, static_cast<int>(number)) << row.enumeration << " " << row.names[number];
        }
    }
}

TEST(AaSettingTypesTest, ParsersAcceptOnlyTheTwoTextForms)
{
    struct Case {
        const char* what;
        IntParser parse;
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"setting", kSetting, "GLOSSA", true, 43},
        {"setting", kSetting, "glossa", true, 43},
        {"setting", kSetting, "Glossa", false, -1},
        {"setting", kSetting, "Font_Size", false, -1},
        {"setting", kSetting, " FONT_SIZE", false, -1},
        {"setting", kSetting, "FONT_SIZE ", false, -1},
        {"setting", kSetting, "5", false, -1},
        {"setting", kSetting, "", false, -1},
        {"setting", kSetting, "FONT", false, -1},
        {"setting", kSetting, "invalid", true, 0},
        {"setting", kSetting, "INVALID", true, 0},
        {"setting", kSetting, "page_margin_mode_pdf", true, 14},
        {"orientation", kOrientation, "none", true, 6},
        {"orientation", kOrientation, "NONE", true, 6},
        {"progress", kProgress, "none", true, 5},
        {"progress", kProgress, "NONE", true, 5},
        {"page colour", kPageColor, "NORMAL", true, 1},
        {"margin", kMargin, "NORMAL", true, 2},
        {"line spacing", kLineSpacing, "NORMAL", true, 2},
        {"page colour", kPageColor, "GREEN", true, 4},
        {"ruler colour", kRulerColor, "green", true, 7},
        {"ruler colour", kRulerColor, "BLACK", false, -1},
        {"preset", kPreset, "BUILT_IN", true, 1},
        {"built-in", kBuiltIn, "BUILT_IN", false, -1},
        {"built-in", kBuiltIn, "DEFAULT", true, 1},
        {"preset", kPreset, "DEFAULT", false, -1},
        {"preset", kPreset, "built_in_fallback", true, 4},
        {"built-in", kBuiltIn, "low_vision", true, 5},
        {"columns", kColumns, "triple", true, 3},
        {"justification", kJustification, "not_justified", true, 1},
        {"hints", kHints, "Chinese", false, -1},
        {"ruler style", kRulerStyle, "solid", true, 2},
    };
    for (const Case& c : cases) {
        int value = 99;
        EXPECT_EQ(c.parse(c.text, value), c.ok) << c.what << " \"" << c.text << "\"";
        EXPECT_EQ(value, c.value) << c.what << " \"" << c.text << "\"";
    }
}

TEST(AaSettingTypesTest, PrintersGiveTheUpperCaseNameOrNothing)
{
    struct Case {
        std::string printed;
        const char* expected;
    };
    const Case cases[] = {
        {AaSettingTypeToString(static_cast<AaSettingType>(43)), "GLOSSA"},
        {AaSettingTypeToString(static_cast<AaSettingType>(0)), "INVALID"},
        {AaSettingTypeToString(static_cast<AaSettingType>(44)), ""},
        {AaSettingTypeToString(static_cast<AaSettingType>(-1)), ""},
        {PageOrientationModeTypeToString(static_cast<PageOrientationModeType>(6)), "NONE"},
        {PageOrientationModeTypeToString(static_cast<PageOrientationModeType>(4)), "LANDSCAPE_LEFT"},
        {PageOrientationModeTypeToString(static_cast<PageOrientationModeType>(7)), ""},
        {ColumnCountModeTypeToString(static_cast<ColumnCountModeType>(3)), "TRIPLE"},
        {ColumnCountModeTypeToString(static_cast<ColumnCountModeType>(4)), ""},
        {ColumnCountModeTypeToString(static_cast<ColumnCountModeType>(-1)), ""},
        {ToggleStatusToString(static_cast<ToggleStatus>(0)), "INVALID"},
        {ToggleStatusToString(static_cast<ToggleStatus>(1)), "ON"},
        {ToggleStatusToString(static_cast<ToggleStatus>(2)), "OFF"},
        {ToggleStatusToString(static_cast<ToggleStatus>(3)), ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].printed, cases[i].expected) << "case " << i;
    }
}

TEST(AaSettingTypesTest, PresetTypeNameNamesTheBuiltInKindOnlyForBuiltInPresets)
{
    struct Case {
        int type;
        int builtIn;
        const char* name;
    };
    const Case cases[] = {
        {1, 5, "LOW_VISION"}, {1, 1, "DEFAULT"},         {1, 0, "INVALID"},   {1, 6, ""},
        {1, -1, ""},          {4, 2, "BUILT_IN_FALLBACK"}, {2, 3, "CUSTOM"},    {3, 1, "USER_DEFINED"},
        {0, 1, "INVALID"},    {7, 1, ""},                {-1, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresetTypeName(static_cast<PresetType>(c.type), static_cast<BuiltInType>(c.builtIn)), c.name)
            << c.type << "/" << c.builtIn;
    }
}

} // namespace
} // namespace presets
} // namespace psdk
