#pragma once

#include "AaSettingsConfigurationImpl.h"
#include "EnumNames.h"
#include "SettingJsonReaders.h"

#include "pndk/format/JsonArray.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Reading a setting of the built-in rule books through the accessors into
// printed form, so that the expected contents can be tables of text.
namespace psdk {
namespace presets {
namespace builtin {

// Book formats and contents by their numbers.
enum Format : int32_t { ZV = 1, QL8 = 2, TARN7 = 3, CORUND = 4, VORNA = 5, PDF = 6, DWK = 7, ZVOP = 8 };
enum Content : int32_t {
    ANIMATED = 1,
    CHILDRENS = 2,
    COMIC = 3,
    DICTIONARY = 4,
    FIXED = 5,
    MAGAZINE = 6,
    MANGA = 7,
    NEWSPAPER = 8,
    PERIODICAL = 9,
    PERSONAL_DOCUMENT = 10,
    REFLOWABLE = 11,
};
// Book flags.
constexpr int32_t kSonvia = 0x04;
constexpr int32_t kPageNumbers = 0x08;
constexpr int32_t kChapters = 0x10;
constexpr int32_t kVertical = 0x20;

inline constexpr BuiltInType kPresetTypes[] = {BuiltInType::DEFAULT, BuiltInType::COMPACT, BuiltInType::STANDARD,
                                               BuiltInType::LARGE, BuiltInType::LOW_VISION};

// What a variant offers, printed: the five defaults in the order DEFAULT,
// COMPACT, STANDARD, LARGE, LOW_VISION ("" where the variant has none), the
// options in the order offered, and the value behind each option.
struct SettingContent {
    std::array<std::string, 5> defaults;
    std::vector<std::string> options;
    std::map<std::string, std::string> values;
};
inline bool operator==(const SettingContent& a, const SettingContent& b)
{
    return a.defaults == b.defaults && a.options == b.options && a.values == b.values;
}

// A variant that holds only a "DEFAULT".
inline SettingContent Only(const char* value) { return SettingContent{{value, "", "", "", ""}, {}, {}}; }

// A reading-progress variant: `mode` five times, and whether the page
// number and the time left in the chapter are available.
inline SettingContent Progress(const char* mode, bool pageNumber, bool timeLeftInChapter)
{
    return SettingContent{{mode, mode, mode, mode, mode},
                          {"PAGE_NUMBER", "TIME_LEFT_IN_CHAPTER", "TIME_LEFT", "LOCATION", "NONE"},
                          {{"PAGE_NUMBER", pageNumber ? "true" : "false"},
                           {"TIME_LEFT_IN_CHAPTER", timeLeftInChapter ? "true" : "false"},
                           {"TIME_LEFT", "true"},
                           {"LOCATION", "true"},
                           {"NONE", "true"}}};
}

inline std::string Print(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

inline std::string Describe(const SettingContent& content)
{
    std::string text = "defaults [";
    for (const std::string& value : content.defaults) {
        text += value + ",";
    }
    text += "] options [";
    for (const std::string& option : content.options) {
        text += option + ",";
    }
    text += "] values {";
    for (const auto& [name, value] : content.values) {
        text += name + ": " + value + "; ";
    }
    return text + "}";
}

inline void PrintTo(const SettingContent& content, std::ostream* out) { *out << Describe(content); }

// The "OPTIONS" of the resolved variant as names, for the settings whose
// accessors answer with maps (which keep no order).
inline std::vector<std::string> OptionNames(AaSettingsConfigurationImpl& rules, AaSettingType setting)
{
    std::vector<std::string> names;
    const pndk::format::JsonObject& variant = rules.GetSettingConfig(setting);
    if (!variant.Has("OPTIONS")) {
        return names;
    }
    const pndk::format::JsonArray options = variant.Get("OPTIONS").InspectArray();
    for (int i = 0; i < options.Size(); ++i) {
        names.push_back(options.At(i).ToString());
    }
    return names;
}

template <typename Enum>
std::string NameOrAbsent(Enum value)
{
    return value == static_cast<Enum>(0) ? std::string() : EnumName(value);
}

inline std::string IndexOrAbsent(int index) { return index == -1 ? std::string() : std::to_string(index); }

inline std::string ToggleOrAbsent(ToggleStatus status)
{
    switch (status) {
    case ToggleStatus::ON:
        return "true";
    case ToggleStatus::OFF:
        return "false";
    default:
        return "";
    }
}

template <typename Enum>
std::vector<std::string> Names(const std::vector<Enum>& values)
{
    std::vector<std::string> names;
    for (Enum value : values) {
        names.push_back(EnumName(value));
    }
    return names;
}

inline std::vector<std::string> Printed(const std::vector<float>& ramp)
{
    std::vector<std::string> printed;
    for (float value : ramp) {
        printed.push_back(Print(value));
    }
    return printed;
}

inline std::string Print(const PageMargin& margin)
{
    return Print(margin.top) + "/" + Print(margin.bottom) + "/" + Print(margin.left) + "/" + Print(margin.right);
}

inline std::string Print(const RgbaColor& color)
{
    return std::to_string(color.r) + "," + std::to_string(color.g) + "," + std::to_string(color.b) + "," +
           Print(color.a);
}

// Margins of both column levels: a variant that splits them by column mode
// prints its SINGLE margins as "SINGLE <mode>" and the others (read for
// DOUBLE) as "ALL <mode>"; one that does not prints "<mode>".
inline std::map<std::string, std::string> MarginValues(
    const std::unordered_map<PageMarginModeType, PageMargin>& single,
    const std::unordered_map<PageMarginModeType, PageMargin>& other)
{
    std::map<std::string, std::string> singleText;
    std::map<std::string, std::string> otherText;
    for (const auto& [mode, margin] : single) {
        singleText[EnumName(mode)] = Print(margin);
    }
    for (const auto& [mode, margin] : other) {
        otherText[EnumName(mode)] = Print(margin);
    }
    if (singleText == otherText) {
        return singleText;
    }
    std::map<std::string, std::string> values;
    for (const auto& [mode, text] : singleText) {
        values["SINGLE " + mode] = text;
    }
    for (const auto& [mode, text] : otherText) {
        values["ALL " + mode] = text;
    }
    return values;
}

// Reads `setting` through the accessors of the rule book. FONT_ID's
// defaults are the family names of the variant (its accessor needs the
// fonts); the page colours are read by a table of their own.
inline SettingContent ReadSetting(AaSettingsConfigurationImpl& rules, AaSettingType setting)
{
    using T = AaSettingType;
    SettingContent content;
    for (std::size_t i = 0; i < std::size(kPresetTypes); ++i) {
        const BuiltInType type = kPresetTypes[i];
        std::string& value = content.defaults[i];
        switch (setting) {
        case T::BRIGHTNESS:
            value = IndexOrAbsent(rules.BrightnessDefault(type));
            break;
        case T::READING_RULER_OPACITY: {
            const float opacity = rules.ReadingRulerOpacityDefault(type);
            const auto [lower, upper] = rules.ReadingRulerOpacityRange(type);
            if (opacity != -1.0f || lower != -1.0f || upper != -1.0f) {
                value = Print(opacity) + " in " + Print(lower) + ".." + Print(upper);
            }
            break;
        }
        case T::CONTRAST:
            value = IndexOrAbsent(rules.ContrastDefault(type));
            break;
        case T::FONT_BOLDNESS:
            value = IndexOrAbsent(rules.FontBoldnessDefault(type));
            break;
        case T::FONT_SIZE:
            value = IndexOrAbsent(rules.FontSizeDefault(type));
            break;
        case T::COLUMN_COUNT_MODE_BOOKS:
            value = NameOrAbsent(rules.ColumnCountModeBooksDefault(type));
            break;
        case T::COLUMN_COUNT_MODE_PERIODICALS:
            value = NameOrAbsent(rules.ColumnCountModePeriodicalsDefault(type));
            break;
        case T::FONT_ID: {
            const pndk::format::JsonValue family = GetPresetTypeValue(rules.GetSettingConfig(setting), type);
            value = family.IsString() ? family.ToString() : std::string();
            break;
        }
        case T::JUSTIFICATION_MODE:
            value = NameOrAbsent(rules.JustificationModeDefault(type));
            break;
        case T::LANGUAGE_FOR_HINTS:
            value = NameOrAbsent(rules.LanguageForHintsDefault(type));
            break;
        case T::LINE_SPACING_MODE:
            value = NameOrAbsent(rules.LineSpacingModeDefault(type));
            break;
        case T::PAGE_COLOR_MODE:
            value = NameOrAbsent(rules.PageColorModeDefault(type));
            break;
        case T::PAGE_MARGIN_MODE:
            value = NameOrAbsent(rules.PageMarginModeDefault(type));
            break;
        case T::PAGE_MARGIN_MODE_PDF:
            value = NameOrAbsent(rules.PageMarginModePdfDefault(type));
            break;
        case T::PAGE_ORIENTATION_MODE:
            value = NameOrAbsent(rules.PageOrientationModeDefault(type));
            break;
        case T::READING_PROGRESS_MODE:
            value = NameOrAbsent(rules.ReadingProgressModeDefault(type));
            break;
        case T::READING_RULER_COLOR:
            value = NameOrAbsent(rules.ReadingRulerColorDefault(type));
            break;
        case T::READING_RULER_STYLE:
            value = NameOrAbsent(rules.ReadingRulerStyleDefault(type));
            break;
        case T::ANIMATION:
            value = ToggleOrAbsent(rules.AnimationDefault(type));
            break;
        case T::ABOUT_THIS_BOOK:
            value = ToggleOrAbsent(rules.AboutThisBookDefault(type));
            break;
        case T::AUTO_BRIGHTNESS:
            value = ToggleOrAbsent(rules.AutoBrightnessDefault(type));
            break;
        case T::AUTO_PLAY_MEDIA:
            value = ToggleOrAbsent(rules.AutoPlayMediaDefault(type));
            break;
        case T::BOOK_MENTIONS:
            value = ToggleOrAbsent(rules.BookMentionsDefault(type));
            break;
        case T::CONTINUOUS_SCROLLING:
            value = ToggleOrAbsent(rules.ContinuousScrollingDefault(type));
            break;
        case T::CROP_MARGINS:
            value = ToggleOrAbsent(rules.CropMarginsDefault(type));
            break;
        case T::FIT_TO_SCREEN:
            value = ToggleOrAbsent(rules.FitToScreenDefault(type));
            break;
        case T::HYPHENATION:
            value = ToggleOrAbsent(rules.HyphenationDefault(type));
            break;
        case T::HIGHLIGHT_MENU:
            value = ToggleOrAbsent(rules.HighlightMenuDefault(type));
            break;
        case T::MULTI_CHOICE_HINTS:
            value = ToggleOrAbsent(rules.MultiChoiceHintsDefault(type));
            break;
        case T::PAGE_ORIENTATION_LOCK:
            value = ToggleOrAbsent(rules.PageOrientationLockDefault(type));
            break;
        case T::PAGE_REFRESH:
            value = ToggleOrAbsent(rules.PageRefreshDefault(type));
            break;
        case T::PAGE_TURN_ANIMATION:
            value = ToggleOrAbsent(rules.PageTurnAnimationDefault(type));
            break;
        case T::PINYIN:
            value = ToggleOrAbsent(rules.PinyinDefault(type));
            break;
        case T::POPULAR_HIGHLIGHTS:
            value = ToggleOrAbsent(rules.PopularHighlightsDefault(type));
            break;
        case T::PREVIEW_DOUBLE_PAGE_SPREAD:
            value = ToggleOrAbsent(rules.PreviewDoublePageSpreadDefault(type));
            break;
        case T::READING_CLOCK:
            value = ToggleOrAbsent(rules.ReadingClockDefault(type));
            break;
        case T::READING_PRESETS:
            value = ToggleOrAbsent(rules.ReadingPresetsDefault(type));
            break;
        case T::READING_RULER:
            value = ToggleOrAbsent(rules.ReadingRulerDefault(type));
            break;
        case T::REAL_TIME_TEXT_HIGHLIGHTING:
            value = ToggleOrAbsent(rules.RealTimeTextHighlightingDefault(type));
            break;
        case T::SHOW_MEDIA:
            value = ToggleOrAbsent(rules.ShowMediaDefault(type));
            break;
        case T::VERTICAL_SCROLLING:
            value = ToggleOrAbsent(rules.VerticalScrollingDefault(type));
            break;
        case T::VIRTUAL_PANEL:
            value = ToggleOrAbsent(rules.VirtualPanelDefault(type));
            break;
        case T::GLOSSA:
            value = ToggleOrAbsent(rules.GlossaDefault(type));
            break;
        default:
            ADD_FAILURE() << "no reader for " << AaSettingTypeToString(setting);
        }
    }

    switch (setting) {
    case T::CONTRAST:
        content.options = Printed(rules.ContrastRamp());
        break;
    case T::FONT_BOLDNESS:
        content.options = Printed(rules.FontBoldnessRamp());
        break;
    case T::FONT_SIZE:
        content.options = Printed(rules.FontSizeRamp());
        break;
    case T::COLUMN_COUNT_MODE_BOOKS:
        content.options = OptionNames(rules, setting);
        for (const auto& [mode, count] : rules.ColumnCountModeBooksOptions()) {
            content.values[EnumName(mode)] = std::to_string(count);
        }
        break;
    case T::COLUMN_COUNT_MODE_PERIODICALS:
        content.options = OptionNames(rules, setting);
        for (const auto& [mode, count] : rules.ColumnCountModePeriodicalsOptions()) {
            content.values[EnumName(mode)] = std::to_string(count);
        }
        break;
    case T::JUSTIFICATION_MODE:
        content.options = Names(rules.JustificationModeOptions());
        break;
    case T::LANGUAGE_FOR_HINTS:
        content.options = Names(rules.LanguageForHintsOptions());
        break;
    case T::LINE_SPACING_MODE:
        content.options = OptionNames(rules, setting);
        for (const auto& [mode, factor] : rules.LineSpacingModeOptions()) {
            content.values[EnumName(mode)] = Print(factor);
        }
        break;
    case T::PAGE_COLOR_MODE:
        content.options = OptionNames(rules, setting);
        break;
    case T::PAGE_MARGIN_MODE:
        content.options = OptionNames(rules, setting);
        content.values = MarginValues(rules.PageMarginModeOptions(ColumnCountModeType::SINGLE),
                                      rules.PageMarginModeOptions(ColumnCountModeType::DOUBLE));
        break;
    case T::PAGE_MARGIN_MODE_PDF:
        content.options = OptionNames(rules, setting);
        content.values = MarginValues(rules.PageMarginModePdfOptions(ColumnCountModeType::SINGLE),
                                      rules.PageMarginModePdfOptions(ColumnCountModeType::DOUBLE));
        break;
    case T::PAGE_ORIENTATION_MODE:
        content.options = Names(rules.PageOrientationModeOptions());
        break;
    case T::READING_PROGRESS_MODE:
        content.options = Names(rules.ReadingProgressModeOptionList());
        for (const auto& [mode, available] : rules.ReadingProgressModeOptions()) {
            content.values[EnumName(mode)] = available ? "true" : "false";
        }
        break;
    case T::READING_RULER_COLOR:
        content.options = OptionNames(rules, setting);
        for (const auto& [color, rgba] : rules.ReadingRulerColorOptions()) {
            content.values[EnumName(color)] = Print(rgba);
        }
        break;
    case T::READING_RULER_STYLE:
        content.options = Names(rules.ReadingRulerStyleOptions());
        break;
    default:
        // The on/off settings, BRIGHTNESS, READING_RULER_OPACITY and FONT_ID
        // have no accessor of options; a list here still hides a setting.
        content.options = OptionNames(rules, setting);
        break;
    }
    return content;
}

// One context in which the rule book is asked.
struct Where {
    BookContext book;
    ViewContext view;
    int32_t dpi; // e-ink only
};

// One row of a setting's table: in `where`, the setting resolves to
// `variant` (nullptr: it does not resolve), and, on iOS where it does not,
// reads the values of `fallback` (nullptr: none, an empty variant).
struct Row {
    AaSettingType setting;
    Where where;
    const char* variant;
    const char* fallback = nullptr;
};

using VariantKey = std::pair<AaSettingType, std::string>;
using Variants = std::map<VariantKey, SettingContent>;

inline std::string Describe(const Where& where)
{
    return "book " + std::to_string(where.book.book_format_type) + "/" +
           std::to_string(where.book.book_content_type) + " \"" + where.book.book_language + "\" flags " +
           std::to_string(where.book.book_flags) + ", view " + std::to_string(where.view.view_width) + "x" +
           std::to_string(where.view.view_height) + " orientation " + std::to_string(where.view.orientation_mode) +
           ", dpi " + std::to_string(where.dpi);
}

// Checks every row against the rule book of `deviceType`.
inline void CheckRows(int32_t deviceType, float scale, const std::vector<Row>& rows, const Variants& variants)
{
    for (const Row& row : rows) {
        const std::string setting = AaSettingTypeToString(row.setting);
        SCOPED_TRACE(setting + " at " + Describe(row.where));
        AaSettingsConfigurationImpl rules(nullptr, DeviceContext{deviceType, row.where.dpi, scale}, row.where.book,
                                          row.where.view);
        EXPECT_EQ(row.variant != nullptr, rules.AaSettingSupported(row.setting));
        const char* expected = row.variant != nullptr ? row.variant : row.fallback;
        if (expected == nullptr) {
            EXPECT_TRUE(rules.GetSettingConfig(row.setting).Empty())
                << rules.GetSettingConfig(row.setting).Serialize(false);
            EXPECT_EQ(SettingContent{}, ReadSetting(rules, row.setting));
            continue;
        }
        const auto found = variants.find({row.setting, expected});
        if (found == variants.end()) {
            ADD_FAILURE() << "no expected content for variant " << expected;
            continue;
        }
        EXPECT_EQ(found->second, ReadSetting(rules, row.setting)) << "variant " << expected;
    }
}

} // namespace builtin
} // namespace presets
} // namespace psdk
