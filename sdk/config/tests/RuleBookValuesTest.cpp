#include "AaSettingsConfigurationImpl.h"

#include "RuleBookTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Rules = AaSettingsConfiguration;

// No setting at all reads as absent everywhere.
const char kNoSetting[] = "{}";

struct Row {
    const char* variant; // the setting's variant; nullptr: the text lacks the setting
    BuiltInType type;
    double expected;
};

std::string TextFor(const char* setting, const char* variant)
{
    return variant == nullptr ? std::string(kNoSetting) : OneSetting(setting, variant);
}

TEST(RuleBookValuesTest, IndexDefaults)
{
    const struct {
        const char* setting;
        int (Rules::*read)(BuiltInType);
    } accessors[] = {
        {"BRIGHTNESS", &Rules::BrightnessDefault},
        {"CONTRAST", &Rules::ContrastDefault},
        {"FONT_BOLDNESS", &Rules::FontBoldnessDefault},
        {"FONT_SIZE", &Rules::FontSizeDefault},
    };
    const Row rows[] = {
        {R"({"DEFAULT": 100})", BuiltInType::DEFAULT, 100},
        // No fall-back from a preset type to DEFAULT.
        {R"({"DEFAULT": 100})", BuiltInType::COMPACT, -1},
        {R"({"DEFAULT": 100, "LOW_VISION": 5})", BuiltInType::LOW_VISION, 5},
        {R"({"DEFAULT": null, "LARGE": 1})", BuiltInType::DEFAULT, -1},
        {R"({"DEFAULT": "7", "LARGE": 1})", BuiltInType::DEFAULT, 0},
        {R"({"DEFAULT": true, "LARGE": 1})", BuiltInType::DEFAULT, 0},
        {R"({"DEFAULT": 7.9})", BuiltInType::DEFAULT, 7},
        {R"({"default": 3})", BuiltInType::DEFAULT, 3},
        {R"({"DEFAULT": 1, "default": 2})", BuiltInType::DEFAULT, 1},
        {nullptr, BuiltInType::DEFAULT, -1},
    };
    for (const auto& accessor : accessors) {
        for (const Row& row : rows) {
            auto rules = RuleBook(TextFor(accessor.setting, row.variant));
            EXPECT_EQ(row.expected, ((*rules).*accessor.read)(row.type))
                << accessor.setting << " " << (row.variant ? row.variant : "absent");
        }
    }
}

TEST(RuleBookValuesTest, RulerOpacityRange)
{
    const struct {
        const char* variant;
        BuiltInType type;
        float value;
        float lower;
        float upper;
    } rows[] = {
        {R"({"DEFAULT": {"default": 0.65, "lower_bound": 0.2, "upper_bound": 1.0}})", BuiltInType::DEFAULT, 0.65f,
         0.2f, 1.0f},
        {R"({"DEFAULT": {"default": 0.65, "lower_bound": 0.2, "upper_bound": 1.0}})", BuiltInType::COMPACT, -1.0f,
         -1.0f, -1.0f},
        {R"({"DEFAULT": null, "LARGE": {}})", BuiltInType::DEFAULT, -1.0f, -1.0f, -1.0f},
        {R"({"DEFAULT": "x"})", BuiltInType::DEFAULT, -1.0f, -1.0f, -1.0f},
        {R"({"DEFAULT": {"default": "x", "lower_bound": null, "UPPER_BOUND": 2}})", BuiltInType::DEFAULT, 0.0f,
         -1.0f, 2.0f},
        {nullptr, BuiltInType::DEFAULT, -1.0f, -1.0f, -1.0f},
    };
    for (const auto& row : rows) {
        auto rules = RuleBook(TextFor("READING_RULER_OPACITY", row.variant));
        const std::string what = row.variant ? row.variant : "absent";
        EXPECT_FLOAT_EQ(row.value, rules->ReadingRulerOpacityDefault(row.type)) << what;
        const std::pair<float, float> range = rules->ReadingRulerOpacityRange(row.type);
        EXPECT_FLOAT_EQ(row.lower, range.first) << what;
        EXPECT_FLOAT_EQ(row.upper, range.second) << what;
    }
}

TEST(RuleBookValuesTest, EnumerationDefaults)
{
    using Read = std::function<int(Rules&, BuiltInType)>;
    const struct {
        const char* setting;
        Read read;
        const char* name; // upper case
        const char* mixedCase;
        int value;
    } accessors[] = {
        {"COLUMN_COUNT_MODE_BOOKS", [](Rules& r, BuiltInType t) { return int(r.ColumnCountModeBooksDefault(t)); },
         "TRIPLE", "Triple", 3},
        {"COLUMN_COUNT_MODE_PERIODICALS",
         [](Rules& r, BuiltInType t) { return int(r.ColumnCountModePeriodicalsDefault(t)); }, "DOUBLE", "Double", 2},
        {"JUSTIFICATION_MODE", [](Rules& r, BuiltInType t) { return int(r.JustificationModeDefault(t)); },
         "NOT_JUSTIFIED", "Not_Justified", 1},
        {"LANGUAGE_FOR_HINTS", [](Rules& r, BuiltInType t) { return int(r.LanguageForHintsDefault(t)); }, "CHINESE",
         "Chinese", 2},
        {"LINE_SPACING_MODE", [](Rules& r, BuiltInType t) { return int(r.LineSpacingModeDefault(t)); }, "WIDE",
         "Wide", 3},
        {"PAGE_COLOR_MODE", [](Rules& r, BuiltInType t) { return int(r.PageColorModeDefault(t)); }, "SEPIA", "sepiA",
         3},
        {"PAGE_MARGIN_MODE", [](Rules& r, BuiltInType t) { return int(r.PageMarginModeDefault(t)); }, "NARROW",
         "Narrow", 1},
        {"PAGE_MARGIN_MODE_PDF", [](Rules& r, BuiltInType t) { return int(r.PageMarginModePdfDefault(t)); }, "WIDE",
         "WIDe", 3},
        {"PAGE_ORIENTATION_MODE", [](Rules& r, BuiltInType t) { return int(r.PageOrientationModeDefault(t)); },
         "LANDSCAPE_LEFT", "Landscape_Left", 4},
        {"READING_PROGRESS_MODE", [](Rules& r, BuiltInType t) { return int(r.ReadingProgressModeDefault(t)); },
         "TIME_LEFT_IN_CHAPTER", "Time_Left_In_Chapter", 4},
        {"READING_RULER_COLOR", [](Rules& r, BuiltInType t) { return int(r.ReadingRulerColorDefault(t)); }, "PURPLE",
         "Purple", 6},
        {"READING_RULER_STYLE", [](Rules& r, BuiltInType t) { return int(r.ReadingRulerStyleDefault(t)); }, "SOLID",
         "Solid", 2},
    };
    for (const auto& accessor : accessors) {
        const std::string name = accessor.name;
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const struct {
            std::string variant;
            BuiltInType type;
            int expected;
        } rows[] = {
            {R"({"DEFAULT": ")" + name + R"("})", BuiltInType::DEFAULT, accessor.value},
            {R"({"STANDARD": ")" + lower + R"("})", BuiltInType::STANDARD, accessor.value},
            {R"({"DEFAULT": ")" + name + R"("})", BuiltInType::COMPACT, 0},
            // A name that does not parse reads INVALID, never -1.
            {R"({"DEFAULT": ")" + std::string(accessor.mixedCase) + R"("})", BuiltInType::DEFAULT, 0},
            {R"({"DEFAULT": "BOGUS"})", BuiltInType::DEFAULT, 0},
            {R"({"DEFAULT": 2})", BuiltInType::DEFAULT, 0},
            {R"({"DEFAULT": null, "LARGE": "x"})", BuiltInType::DEFAULT, 0},
        };
        for (const auto& row : rows) {
            auto rules = RuleBook(OneSetting(accessor.setting, row.variant));
            EXPECT_EQ(row.expected, accessor.read(*rules, row.type)) << accessor.setting << " " << row.variant;
        }
        auto rules = RuleBook(kNoSetting);
        EXPECT_EQ(0, accessor.read(*rules, BuiltInType::DEFAULT)) << accessor.setting << " absent";
    }
}

TEST(RuleBookValuesTest, ToggleDefaultsReadOnlyTheirOwnSettingAndPresetType)
{
    using Read = ToggleStatus (Rules::*)(BuiltInType);
    const Read toggles[] = {
        &Rules::AnimationDefault,         &Rules::AboutThisBookDefault,
        &Rules::AutoBrightnessDefault,    &Rules::AutoPlayMediaDefault,
        &Rules::BookMentionsDefault,      &Rules::ContinuousScrollingDefault,
        &Rules::CropMarginsDefault,       &Rules::FitToScreenDefault,
        &Rules::HyphenationDefault,       &Rules::HighlightMenuDefault,
        &Rules::MultiChoiceHintsDefault,  &Rules::PageOrientationLockDefault,
        &Rules::PageRefreshDefault,       &Rules::PageTurnAnimationDefault,
        &Rules::PinyinDefault,            &Rules::PopularHighlightsDefault,
        &Rules::PreviewDoublePageSpreadDefault, &Rules::ReadingClockDefault,
        &Rules::ReadingPresetsDefault,    &Rules::ReadingRulerDefault,
        &Rules::RealTimeTextHighlightingDefault, &Rules::ShowMediaDefault,
        &Rules::VerticalScrollingDefault, &Rules::VirtualPanelDefault,
        &Rules::GlossaDefault,
    };
    ASSERT_EQ(25u, std::size(toggles));
    for (std::size_t own = 0; own < std::size(toggles); ++own) {
        const std::string setting = AaSettingTypeToString(static_cast<AaSettingType>(19 + own));
        auto rules = RuleBook(
            OneSetting(setting, R"({"DEFAULT": true, "COMPACT": false, "STANDARD": "true", "LARGE": null})"));
        const Read read = toggles[own];
        EXPECT_EQ(ToggleStatus::ON, ((*rules).*read)(BuiltInType::DEFAULT)) << setting;
        EXPECT_EQ(ToggleStatus::OFF, ((*rules).*read)(BuiltInType::COMPACT)) << setting;
        EXPECT_EQ(ToggleStatus::OFF, ((*rules).*read)(BuiltInType::STANDARD)) << setting;
        EXPECT_EQ(ToggleStatus::INVALID, ((*rules).*read)(BuiltInType::LARGE)) << setting;
        EXPECT_EQ(ToggleStatus::INVALID, ((*rules).*read)(BuiltInType::LOW_VISION)) << setting;
        for (std::size_t other = 0; other < std::size(toggles); ++other) {
            const Read readOther = toggles[other];
            if (other != own) {
                EXPECT_EQ(ToggleStatus::INVALID, ((*rules).*readOther)(BuiltInType::DEFAULT))
                    << setting << " read by toggle " << other;
            }
        }
    }
}

TEST(RuleBookValuesTest, RampsAndIndexChecks)
{
    using Ramp = std::vector<float> (Rules::*)();
    using Check = bool (Rules::*)(int);
    const struct {
        const char* setting;
        Ramp ramp;
        Check check;
    } accessors[] = {
        {"CONTRAST", &Rules::ContrastRamp, &Rules::IsValidContrastIndex},
        {"FONT_BOLDNESS", &Rules::FontBoldnessRamp, &Rules::IsValidFontBoldnessIndex},
        {"FONT_SIZE", &Rules::FontSizeRamp, &Rules::IsValidFontSizeIndex},
    };
    const float infinity = INFINITY;
    const struct {
        const char* variant;
        std::vector<float> ramp;
    } rows[] = {
        {R"({"OPTIONS": [12, 14.5, null, "x", true, -2]})", {12.0f, 14.5f, -1.0f, 0.0f, 0.0f, -2.0f}},
        {R"({"OPTIONS": [1e300, -1e300]})", {infinity, -infinity}},
        {R"({"options": [2.0, 1.0, 0.0, -1.0, -2.0]})", {2.0f, 1.0f, 0.0f, -1.0f, -2.0f}},
        {R"({"OPTIONS": "12"})", {}},
        {R"({"OPTIONS": []})", {}},
        {R"({"DEFAULT": 1})", {}},
        {nullptr, {}},
    };
    for (const auto& accessor : accessors) {
        for (const auto& row : rows) {
            auto rules = RuleBook(TextFor(accessor.setting, row.variant));
            const std::string what = std::string(accessor.setting) + " " + (row.variant ? row.variant : "absent");
            EXPECT_EQ(row.ramp, ((*rules).*accessor.ramp)()) << what;
            const int size = static_cast<int>(row.ramp.size());
            EXPECT_FALSE(((*rules).*accessor.check)(-1)) << what;
            EXPECT_FALSE(((*rules).*accessor.check)(INT32_MIN)) << what;
            EXPECT_EQ(size > 0, ((*rules).*accessor.check)(0)) << what;
            EXPECT_EQ(size > 0, ((*rules).*accessor.check)(size - 1)) << what;
            EXPECT_FALSE(((*rules).*accessor.check)(size)) << what;
        }
    }
}

TEST(RuleBookValuesTest, IsValidOptionIndexForAnySetting)
{
    auto rules = RuleBook(OneSetting("JUSTIFICATION_MODE", R"({"OPTIONS": ["JUSTIFIED", "x", null]})"));
    const struct {
        AaSettingType type;
        int index;
        bool valid;
    } rows[] = {
        {AaSettingType::JUSTIFICATION_MODE, -1, false}, {AaSettingType::JUSTIFICATION_MODE, 0, true},
        {AaSettingType::JUSTIFICATION_MODE, 2, true},   {AaSettingType::JUSTIFICATION_MODE, 3, false},
        {AaSettingType::FONT_SIZE, 0, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.valid, rules->IsValidOptionIndex(row.type, row.index)) << row.index;
    }
}

TEST(RuleBookValuesTest, OptionLists)
{
    using Read = std::function<std::vector<int>(Rules&)>;
    auto ints = [](const auto& values) {
        std::vector<int> out;
        for (auto value : values) {
            out.push_back(static_cast<int>(value));
        }
        return out;
    };
    const struct {
        const char* setting;
        Read read;
        const char* options;
        std::vector<int> expected;
    } rows[] = {
        // Unknown names, null and non-texts read INVALID in place.
        {"JUSTIFICATION_MODE", [&](Rules& r) { return ints(r.JustificationModeOptions()); },
         R"(["JUSTIFIED", "Justified", null, "not_justified", 3, "JUSTIFIED"])", {2, 0, 0, 1, 0, 2}},
        {"LANGUAGE_FOR_HINTS", [&](Rules& r) { return ints(r.LanguageForHintsOptions()); },
         R"(["ENGLISH", "CHINESE"])", {1, 2}},
        {"PAGE_ORIENTATION_MODE", [&](Rules& r) { return ints(r.PageOrientationModeOptions()); },
         R"(["SYSTEM", "PORTRAIT", "LANDSCAPE", "UPSIDE_DOWN"])", {5, 1, 3, 0}},
        {"READING_PROGRESS_MODE", [&](Rules& r) { return ints(r.ReadingProgressModeOptionList()); },
         R"(["NONE", "location", {}])", {5, 1, 0}},
        {"READING_RULER_STYLE", [&](Rules& r) { return ints(r.ReadingRulerStyleOptions()); },
         R"(["BANDED", "Solid"])", {1, 0}},
    };
    for (const auto& row : rows) {
        auto rules = RuleBook(OneSetting(row.setting, std::string(R"({"OPTIONS": )") + row.options + "}"));
        EXPECT_EQ(row.expected, row.read(*rules)) << row.setting;
        auto noOptions = RuleBook(OneSetting(row.setting, R"({"DEFAULT": "x"})"));
        EXPECT_TRUE(row.read(*noOptions).empty()) << row.setting;
        auto absent = RuleBook(kNoSetting);
        EXPECT_TRUE(row.read(*absent).empty()) << row.setting;
    }
}

TEST(RuleBookValuesTest, ColumnCountMaps)
{
    const char variant[] = R"({"OPTIONS": ["SINGLE", "DOUBLE", "TRIPLE", "bogus", "other", "single"],
        "VALUES": {"SINGLE": 1, "DOUBLE": null, "TRIPLE": "3", "bogus": 5, "other": 6}})";
    const std::unordered_map<ColumnCountModeType, int> expected{
        {ColumnCountModeType::SINGLE, 1},
        {ColumnCountModeType::DOUBLE, -1},
        {ColumnCountModeType::TRIPLE, 0},
        {ColumnCountModeType::INVALID, 5}, // the first unknown name wins the key
    };
    for (const char* setting : {"COLUMN_COUNT_MODE_BOOKS", "COLUMN_COUNT_MODE_PERIODICALS"}) {
        auto rules = RuleBook(OneSetting(setting, variant));
        const auto read = [&] {
            return std::string(setting) == "COLUMN_COUNT_MODE_BOOKS" ? rules->ColumnCountModeBooksOptions()
                                                                     : rules->ColumnCountModePeriodicalsOptions();
        };
        EXPECT_EQ(expected, read()) << setting;

        rules = RuleBook(OneSetting(setting, R"({"OPTIONS": ["SINGLE"]})"));
        EXPECT_EQ((std::unordered_map<ColumnCountModeType, int>{{ColumnCountModeType::SINGLE, -1}}), read())
            << setting << ": an option without a count";
        rules = RuleBook(kNoSetting);
        EXPECT_TRUE(read().empty()) << setting;
    }
}

TEST(RuleBookValuesTest, LineSpacingFactors)
{
    auto rules = RuleBook(OneSetting("LINE_SPACING_MODE", R"({"OPTIONS": ["NARROW", "NORMAL", "WIDE", "x"],
        "VALUES": {"NARROW": 1.25, "NORMAL": null, "WIDE": "2"}})"));
    const std::unordered_map<LineSpacingModeType, float> expected{
        {LineSpacingModeType::NARROW, 1.25f},
        {LineSpacingModeType::NORMAL, -1.0f},
        {LineSpacingModeType::WIDE, 0.0f},
        {LineSpacingModeType::INVALID, -1.0f},
    };
    EXPECT_EQ(expected, rules->LineSpacingModeOptions());
    EXPECT_TRUE(RuleBook(kNoSetting)->LineSpacingModeOptions().empty());
}

TEST(RuleBookValuesTest, ProgressModeAvailability)
{
    auto rules = RuleBook(OneSetting("READING_PROGRESS_MODE",
                                     R"({"OPTIONS": ["LOCATION", "PAGE_NUMBER", "TIME_LEFT", "NONE", "x", null],
        "VALUES": {"LOCATION": true, "PAGE_NUMBER": false, "TIME_LEFT": null, "NONE": "false"}})"));
    const std::unordered_map<ReadingProgressModeType, bool> expected{
        {ReadingProgressModeType::LOCATION, true},
        {ReadingProgressModeType::PAGE_NUMBER, false},
        {ReadingProgressModeType::TIME_LEFT, true}, // null: available
        {ReadingProgressModeType::NONE, false},     // only JSON true counts
        {ReadingProgressModeType::INVALID, true},   // "x" first: absent, available
    };
    EXPECT_EQ(expected, rules->ReadingProgressModeOptions());
    EXPECT_TRUE(RuleBook(kNoSetting)->ReadingProgressModeOptions().empty());
}

bool SameColor(const RgbaColor& a, const RgbaColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(RuleBookValuesTest, RulerColors)
{
    auto rules = RuleBook(OneSetting("READING_RULER_COLOR", R"({"OPTIONS": ["GRAY", "BLUE", "RED", "GRAY"],
        "VALUES": {"GRAY": {"r": 1, "g": 2, "b": 3, "a": 0.5}, "BLUE": null, "RED": {"r": "x"}}})"));
    const auto colors = rules->ReadingRulerColorOptions();
    ASSERT_EQ(3u, colors.size());
    EXPECT_TRUE(SameColor(RgbaColor{1, 2, 3, 0.5f}, colors.at(ReadingRulerColorType::GRAY)));
    EXPECT_TRUE(SameColor(RgbaColor{}, colors.at(ReadingRulerColorType::BLUE)));
    EXPECT_TRUE(SameColor(RgbaColor{0, -1, -1, -1.0f}, colors.at(ReadingRulerColorType::RED)));
    EXPECT_TRUE(RuleBook(kNoSetting)->ReadingRulerColorOptions().empty());
}

TEST(RuleBookValuesTest, PageColorSets)
{
    auto rules = RuleBook(OneSetting("PAGE_COLOR_MODE", R"({"OPTIONS": ["NORMAL", "bogus", "NIGHT", "Sepia"],
        "VALUES": {"NORMAL": {"text": {"r": 0, "g": 0, "b": 0, "a": 1.0},
                              "periodical_highlight": {"r": 9, "g": 8, "b": 7, "a": 0.25}},
                   "bogus": {"text": {"r": 5}}, "NIGHT": 3}})"));
    const auto sets = rules->PageColorModeOptions();
    ASSERT_EQ(3u, sets.size());
    const PageColorSet& normal = sets.at(PageColorModeType::NORMAL);
    EXPECT_TRUE(SameColor(RgbaColor{0, 0, 0, 1.0f}, normal.text));
    EXPECT_TRUE(SameColor(RgbaColor{9, 8, 7, 0.25f}, normal.periodical_highlight));
    EXPECT_TRUE(SameColor(RgbaColor{}, normal.background));
    EXPECT_TRUE(SameColor(RgbaColor{}, normal.periodical_section_border));
    // Names that are no page colour share the key -1; the first one wins.
    const PageColorSet& unknown = sets.at(static_cast<PageColorModeType>(-1));
    EXPECT_EQ(5, unknown.text.r);
    EXPECT_TRUE(SameColor(RgbaColor{}, sets.at(PageColorModeType::NIGHT).text));
    EXPECT_TRUE(RuleBook(kNoSetting)->PageColorModeOptions().empty());
}

bool SameMargin(const PageMargin& a, const PageMargin& b)
{
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

TEST(RuleBookValuesTest, MarginsWithoutColumnLevel)
{
    const char variant[] = R"({"OPTIONS": ["NARROW", "NORMAL", "x", "WIDE"],
        "VALUES": {"NARROW": {"top": 1, "bottom": 2, "left": 3.5, "right": 4},
                   "NORMAL": {"top": "5", "left": null}, "x": {"top": 9}}})";
    for (const char* setting : {"PAGE_MARGIN_MODE", "PAGE_MARGIN_MODE_PDF"}) {
        auto rules = RuleBook(OneSetting(setting, variant));
        const bool pdf = std::string(setting) == "PAGE_MARGIN_MODE_PDF";
        for (ColumnCountModeType columns : {ColumnCountModeType::SINGLE, ColumnCountModeType::DOUBLE,
                                            static_cast<ColumnCountModeType>(9)}) {
            const auto margins = pdf ? rules->PageMarginModePdfOptions(columns) : rules->PageMarginModeOptions(columns);
            ASSERT_EQ(4u, margins.size()) << setting;
            EXPECT_TRUE(SameMargin(PageMargin{1, 2, 3.5f, 4}, margins.at(PageMarginModeType::NARROW))) << setting;
            EXPECT_TRUE(SameMargin(PageMargin{}, margins.at(PageMarginModeType::NORMAL))) << setting;
            EXPECT_TRUE(SameMargin(PageMargin{}, margins.at(PageMarginModeType::WIDE))) << setting;
            EXPECT_TRUE(SameMargin(PageMargin{9, 0, 0, 0}, margins.at(static_cast<PageMarginModeType>(-1))))
                << setting;
        }
        auto absent = RuleBook(kNoSetting);
        EXPECT_TRUE((pdf ? absent->PageMarginModePdfOptions(ColumnCountModeType::SINGLE)
                         : absent->PageMarginModeOptions(ColumnCountModeType::SINGLE))
                        .empty());
    }
}

TEST(RuleBookValuesTest, MarginsByColumnLevel)
{
    const struct {
        const char* values;
        ColumnCountModeType columns;
        float narrowTop;
    } rows[] = {
        {R"({"SINGLE": {"NARROW": {"top": 1}}, "ALL": {"NARROW": {"top": 2}}})", ColumnCountModeType::SINGLE, 1},
        {R"({"SINGLE": {"NARROW": {"top": 1}}, "ALL": {"NARROW": {"top": 2}}})", ColumnCountModeType::DOUBLE, 2},
        {R"({"SINGLE": {"NARROW": {"top": 1}}, "ALL": {"NARROW": {"top": 2}}})", ColumnCountModeType::INVALID, 2},
        {R"({"SINGLE": {"NARROW": {"top": 1}}, "ALL": {"NARROW": {"top": 2}}})",
         static_cast<ColumnCountModeType>(7), 2},
        {R"({"INVALID": {"NARROW": {"top": 3}}, "ALL": {"NARROW": {"top": 2}}})", ColumnCountModeType::INVALID, 3},
        {R"({"double": {"NARROW": {"top": 4}}})", ColumnCountModeType::DOUBLE, 4},
        // Neither the mode nor "ALL": the modes are looked up in "VALUES" itself.
        {R"({"SINGLE": {"NARROW": {"top": 1}}, "NARROW": {"top": 6}})", ColumnCountModeType::TRIPLE, 6},
        {R"({"SINGLE": {"NARROW": {"top": 1}}})", ColumnCountModeType::DOUBLE, 0},
    };
    for (const auto& row : rows) {
        auto rules = RuleBook(
            OneSetting("PAGE_MARGIN_MODE", std::string(R"({"OPTIONS": ["NARROW"], "VALUES": )") + row.values + "}"));
        const auto margins = rules->PageMarginModeOptions(row.columns);
        ASSERT_EQ(1u, margins.size()) << row.values;
        EXPECT_FLOAT_EQ(row.narrowTop, margins.at(PageMarginModeType::NARROW).top)
            << row.values << " " << static_cast<int>(row.columns);
    }
}

// Every accessor of an empty rule book answers its absent value.
TEST(RuleBookValuesTest, EmptyRuleBookAnswersAbsentValues)
{
    for (const char* text : {"{}", "no json"}) {
        auto rules = RuleBook(text);
        for (BuiltInType type : {BuiltInType::DEFAULT, BuiltInType::LOW_VISION}) {
            EXPECT_EQ(-1, rules->BrightnessDefault(type));
            EXPECT_FLOAT_EQ(-1.0f, rules->ReadingRulerOpacityDefault(type));
            EXPECT_EQ(std::make_pair(-1.0f, -1.0f), rules->ReadingRulerOpacityRange(type));
            EXPECT_EQ(ColumnCountModeType::INVALID, rules->ColumnCountModeBooksDefault(type));
            EXPECT_EQ(PageOrientationModeType::INVALID, rules->PageOrientationModeDefault(type));
            EXPECT_EQ(ToggleStatus::INVALID, rules->GlossaDefault(type));
        }
        EXPECT_TRUE(rules->ContrastRamp().empty());
        EXPECT_FALSE(rules->IsValidContrastIndex(0));
        EXPECT_TRUE(rules->ColumnCountModeBooksOptions().empty());
        EXPECT_TRUE(rules->ReadingRulerStyleOptions().empty());
        EXPECT_TRUE(rules->SupportedSettings().empty());
        EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::BRIGHTNESS));
    }
}

} // namespace
} // namespace presets
} // namespace psdk
