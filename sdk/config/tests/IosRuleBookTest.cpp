// The iOS rule book as compiled into the library: every setting, where it
// resolves, what each variant offers and, where the tree finds nothing,
// which fall-back values it reads. The expected tables are typed from the
// setting rows, not from the text.

#include "BuiltInRuleBookSupport.h"

#include "RuleBookTestSupport.h"

#include "data/EmbeddedTexts.h"

#include "pndk/format/JsonObject.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using namespace builtin;
using T = AaSettingType;

const ViewContext kCompactPortrait{375, 667, 1};
const ViewContext kCompactLandscape{667, 375, 3};
const ViewContext kCompactSystem{375, 667, 5};
const ViewContext kRegularPortrait{768, 1024, 1};
const ViewContext kRegularPortraitDown{768, 1024, 2};
const ViewContext kRegularLandscape{1024, 768, 3};
const ViewContext kRegularLandscapeLeft{1024, 768, 4};
const ViewContext kRegularSystem{1024, 768, 5};

// A book in a regular portrait view unless told otherwise.
Where At(int32_t format, int32_t content, const ViewContext& view = kRegularPortrait, int32_t flags = 0)
{
    Where where;
    where.book.book_format_type = format;
    where.book.book_content_type = content;
    where.book.book_language = "en";
    where.book.book_flags = flags;
    where.view = view;
    where.dpi = 264;
    return where;
}

SettingContent FontSize(std::vector<std::string> ramp) { return SettingContent{{"4", "2", "4", "6", "10"}, ramp, {}}; }

SettingContent Spacing(const char* narrow, const char* normal, const char* wide)
{
    return SettingContent{{"NORMAL", "NARROW", "NORMAL", "WIDE", "NORMAL"},
                          {"NARROW", "NORMAL", "WIDE"},
                          {{"NARROW", narrow}, {"NORMAL", normal}, {"WIDE", wide}}};
}

SettingContent Columns(const char* mode, std::vector<std::string> options)
{
    SettingContent content{{mode, "", "", "", ""}, options, {}};
    const std::map<std::string, std::string> counts{{"SINGLE", "1"}, {"DOUBLE", "2"}, {"TRIPLE", "3"}};
    for (const std::string& option : options) {
        content.values[option] = counts.at(option);
    }
    return content;
}

SettingContent NormalMargin(const char* normal)
{
    return SettingContent{{"NORMAL", "NORMAL", "NORMAL", "NORMAL", "NORMAL"}, {"NORMAL"}, {{"NORMAL", normal}}};
}

SettingContent ThreeMargins(std::map<std::string, std::string> values)
{
    return SettingContent{{"NORMAL", "NARROW", "NORMAL", "WIDE", "NARROW"}, {"NARROW", "NORMAL", "WIDE"}, values};
}

// What each variant of the iOS text offers.
const Variants& IosVariants()
{
    static const Variants variants{
        {{T::BRIGHTNESS, "A"}, Only("100")},
        {{T::READING_RULER_OPACITY, "A"}, Only("0.65 in 0.2..1")},
        {{T::FONT_SIZE, "A"},
         FontSize({"11", "13.2", "15.4", "16.5", "17.6", "18.425", "19.8", "20.9", "22", "23.1", "24.2", "27.5", "38.5",
                   "49.5"})},
        {{T::FONT_SIZE, "B"},
         FontSize({"12.1", "14.3", "16.5", "18.7", "20.9", "22", "24.2", "26.4", "28.6", "30.8", "33", "37.4", "41.8",
                   "46.2", "50.6", "55", "71.5", "93.5"})},
        {{T::COLUMN_COUNT_MODE_BOOKS, "A"}, Columns("SINGLE", {"SINGLE"})},
        {{T::COLUMN_COUNT_MODE_BOOKS, "B"}, Columns("DOUBLE", {"SINGLE", "DOUBLE"})},
        {{T::COLUMN_COUNT_MODE_PERIODICALS, "A"}, Columns("SINGLE", {"SINGLE"})},
        {{T::COLUMN_COUNT_MODE_PERIODICALS, "B"}, Columns("TRIPLE", {"SINGLE", "DOUBLE", "TRIPLE"})},
        {{T::COLUMN_COUNT_MODE_PERIODICALS, "C"}, Columns("DOUBLE", {"SINGLE", "DOUBLE", "TRIPLE"})},
        {{T::COLUMN_COUNT_MODE_PERIODICALS, "D"}, Columns("SINGLE", {"SINGLE", "DOUBLE", "TRIPLE"})},
        {{T::FONT_ID, "A"}, {{"Readwell", "Readwell", "Readwell", "Readwell", "Zentro Solen Bold"}, {}, {}}},
        // The options in the reverse of the e-ink order.
        {{T::JUSTIFICATION_MODE, "A"},
         {{"JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "JUSTIFIED"}, {"NOT_JUSTIFIED", "JUSTIFIED"}, {}}},
        {{T::JUSTIFICATION_MODE, "B"},
         {{"JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "NOT_JUSTIFIED"}, {"NOT_JUSTIFIED", "JUSTIFIED"}, {}}},
        // 1.35225 here where the e-ink text holds 1.3523.
        {{T::LINE_SPACING_MODE, "A"}, Spacing("1.35225", "1.51", "1.635")},
        {{T::LINE_SPACING_MODE, "B"}, Spacing("1", "1.2", "1.3")},
        {{T::LINE_SPACING_MODE, "C"}, Spacing("0.3", "0.8", "1.25")},
        {{T::PAGE_COLOR_MODE, "A"}, {{"NORMAL", "", "", "", ""}, {"NORMAL", "NIGHT", "SEPIA", "GREEN"}, {}}},
        {{T::PAGE_MARGIN_MODE, "A"}, NormalMargin("5/0/0/0")},
        {{T::PAGE_MARGIN_MODE, "B"}, NormalMargin("6/0/0/0")},
        {{T::PAGE_MARGIN_MODE, "C"},
         ThreeMargins({{"NARROW", "60/40/44/44"}, {"NORMAL", "70/55/70/70"}, {"WIDE", "80/70/86/86"}})},
        // Split by column mode; the SINGLE wide margin has bottom 40.
        {{T::PAGE_MARGIN_MODE, "D"},
         ThreeMargins({{"SINGLE NARROW", "60/40/80/80"},
                       {"SINGLE NORMAL", "70/55/100/100"},
                       {"SINGLE WIDE", "80/40/120/120"},
                       {"ALL NARROW", "60/40/50/50"},
                       {"ALL NORMAL", "70/55/70/70"},
                       {"ALL WIDE", "80/70/90/90"}})},
        {{T::PAGE_MARGIN_MODE, "E"},
         ThreeMargins({{"NARROW", "60/40/50/50"}, {"NORMAL", "70/55/70/70"}, {"WIDE", "80/70/90/90"}})},
        {{T::PAGE_MARGIN_MODE, "F"}, NormalMargin("75/0/7/7")},
        {{T::PAGE_MARGIN_MODE, "G"}, NormalMargin("75/0/44/44")},
        {{T::PAGE_ORIENTATION_MODE, "A"},
         {{"SYSTEM", "SYSTEM", "SYSTEM", "SYSTEM", "SYSTEM"},
          {"PORTRAIT", "PORTRAIT_DOWN", "LANDSCAPE", "LANDSCAPE_LEFT", "SYSTEM", "NONE"},
          {}}},
        {{T::READING_PROGRESS_MODE, "A"}, Progress("PAGE_NUMBER", true, true)},
        {{T::READING_PROGRESS_MODE, "B"}, Progress("PAGE_NUMBER", true, false)},
        {{T::READING_PROGRESS_MODE, "C"}, Progress("LOCATION", false, true)},
        {{T::READING_PROGRESS_MODE, "D"}, Progress("LOCATION", false, false)},
        {{T::READING_RULER_COLOR, "A"},
         {{"GRAY", "", "", "", ""},
          {"GRAY", "BLUE", "RED", "YELLOW", "ORANGE", "PURPLE", "GREEN"},
          {{"GRAY", "180,180,185,1"},
           {"BLUE", "90,185,230,1"},
           {"RED", "230,115,115,1"},
           {"YELLOW", "230,230,105,1"},
           {"ORANGE", "240,190,60,1"},
           {"PURPLE", "175,120,205,1"},
           {"GREEN", "170,230,175,1"}}}},
        {{T::READING_RULER_STYLE, "A"}, {{"BANDED", "", "", "", ""}, {"BANDED", "SOLID"}, {}}},
        {{T::ANIMATION, "A"}, Only("true")},
        {{T::ABOUT_THIS_BOOK, "A"}, Only("true")},
        {{T::AUTO_BRIGHTNESS, "A"}, Only("false")},
        {{T::AUTO_PLAY_MEDIA, "A"}, Only("true")},
        {{T::CONTINUOUS_SCROLLING, "A"}, Only("false")},
        {{T::HYPHENATION, "A"}, {{"true", "true", "true", "true", "false"}, {}, {}}},
        {{T::HIGHLIGHT_MENU, "A"}, Only("false")},
        {{T::PAGE_ORIENTATION_LOCK, "A"}, Only("false")},
        {{T::PAGE_TURN_ANIMATION, "A"}, Only("false")},
        {{T::POPULAR_HIGHLIGHTS, "A"}, Only("true")},
        {{T::READING_CLOCK, "A"}, Only("false")},
        // The one option hides the setting.
        {{T::READING_PRESETS, "A"}, {{"true", "", "", "", ""}, {"ON"}, {}}},
        {{T::READING_RULER, "A"}, Only("false")},
        {{T::REAL_TIME_TEXT_HIGHLIGHTING, "A"}, Only("true")},
        {{T::SHOW_MEDIA, "A"}, Only("true")},
        {{T::VERTICAL_SCROLLING, "A"}, Only("true")},
    };
    return variants;
}

void CheckIos(const std::vector<Row>& rows) { CheckRows(4, 2.0f, rows, IosVariants()); }

TEST(IosRuleBookTest, BrightnessRulerAndFontSize)
{
    CheckIos({
        {T::BRIGHTNESS, At(PDF, COMIC, kCompactSystem), "A"},
        {T::READING_RULER_OPACITY, At(ZV, REFLOWABLE), "A"},
        {T::READING_RULER_OPACITY, At(QL8, REFLOWABLE), nullptr},
        {T::READING_RULER_OPACITY, At(ZV, DICTIONARY), nullptr},
        {T::READING_RULER_COLOR, At(ZV, REFLOWABLE, kCompactLandscape), "A"},
        {T::READING_RULER_COLOR, At(TARN7, REFLOWABLE), nullptr},
        {T::READING_RULER_STYLE, At(ZV, REFLOWABLE), "A"},
        {T::READING_RULER_STYLE, At(ZV, PERSONAL_DOCUMENT), nullptr},
        {T::READING_RULER, At(ZV, REFLOWABLE), "A"},
        {T::READING_RULER, At(QL8, REFLOWABLE), "A"},
        {T::READING_RULER, At(TARN7, REFLOWABLE), "A"},
        {T::READING_RULER, At(VORNA, REFLOWABLE), "A"},
        {T::READING_RULER, At(ZV, REFLOWABLE, kRegularPortrait, kVertical), nullptr},
        {T::READING_RULER, At(CORUND, REFLOWABLE), nullptr},
        {T::READING_RULER, At(ZV, DICTIONARY), nullptr},
        {T::FONT_SIZE, At(ZV, ANIMATED, kCompactPortrait), "A"},
        {T::FONT_SIZE, At(ZV, ANIMATED, kRegularLandscape), "B"},
        {T::FONT_SIZE, At(VORNA, REFLOWABLE), "B"},
        {T::FONT_SIZE, At(DWK, REFLOWABLE, kCompactLandscape), "A"},
        {T::FONT_SIZE, At(CORUND, PERIODICAL, kCompactPortrait), "A"},
        {T::FONT_SIZE, At(QL8, MAGAZINE), "B"},
        {T::FONT_SIZE, At(ZVOP, NEWSPAPER, kRegularSystem), "B"},
        {T::FONT_SIZE, At(TARN7, DICTIONARY), "B"},
        {T::FONT_SIZE, At(ZV, DICTIONARY, kCompactPortrait), "A"},
        {T::FONT_SIZE, At(TARN7, PERSONAL_DOCUMENT, kCompactPortrait), "A"},
        // Where the tree finds nothing, the values of variant A.
        {T::FONT_SIZE, At(PDF, PERSONAL_DOCUMENT), nullptr, "A"},
        {T::FONT_SIZE, At(QL8, DICTIONARY), nullptr, "A"},
        {T::FONT_SIZE, At(QL8, ANIMATED), nullptr, "A"},
        {T::FONT_SIZE, At(ZV, COMIC, kCompactPortrait), nullptr, "A"},
    });
}

TEST(IosRuleBookTest, Columns)
{
    CheckIos({
        // Compact: any orientation.
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, ANIMATED, kCompactPortrait), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(CORUND, REFLOWABLE, kCompactLandscape), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(QL8, DICTIONARY, kCompactSystem), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(TARN7, PERSONAL_DOCUMENT, kCompactLandscape), "A"},
        // Regular: portrait one column, landscape two.
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE, kRegularPortraitDown), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(QL8, REFLOWABLE, kRegularLandscapeLeft), "B"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, ANIMATED, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, ANIMATED), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(VORNA, DICTIONARY, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(TARN7, PERSONAL_DOCUMENT, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        // Fall-back by orientation name: PORTRAIT and LANDSCAPE only.
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, COMIC), nullptr, "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(QL8, ANIMATED, kRegularLandscape), nullptr, "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(PDF, PERSONAL_DOCUMENT, kCompactPortrait), nullptr, "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(PDF, PERSONAL_DOCUMENT, kRegularPortraitDown), nullptr, nullptr},
        {T::COLUMN_COUNT_MODE_BOOKS, At(PDF, PERSONAL_DOCUMENT, kRegularLandscapeLeft), nullptr, nullptr},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE, kRegularSystem), nullptr, nullptr},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, PERIODICAL, kCompactPortrait), "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(QL8, NEWSPAPER, kCompactLandscape), "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, MAGAZINE, kCompactPortrait), "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(QL8, PERIODICAL), "C"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, PERIODICAL, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(TARN7, NEWSPAPER), "C"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(TARN7, NEWSPAPER, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(TARN7, MAGAZINE), "C"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(TARN7, MAGAZINE, kRegularLandscapeLeft), "B"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, NEWSPAPER), "D"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, NEWSPAPER, kRegularLandscape), "D"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, MAGAZINE, kRegularPortraitDown), "D"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, MAGAZINE, kRegularLandscape), "D"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, REFLOWABLE), nullptr, "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(QL8, NEWSPAPER, kRegularLandscape), nullptr, "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, PERIODICAL, kCompactSystem), nullptr, nullptr},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, PERIODICAL, kRegularSystem), nullptr, nullptr},
    });
}

TEST(IosRuleBookTest, FontJustificationSpacingColours)
{
    CheckIos({
        {T::FONT_ID, At(ZV, ANIMATED), "A"},
        {T::FONT_ID, At(ZV, REFLOWABLE), "A"},
        {T::FONT_ID, At(QL8, REFLOWABLE), "A"},
        {T::FONT_ID, At(TARN7, REFLOWABLE), "A"},
        {T::FONT_ID, At(VORNA, REFLOWABLE), "A"},
        {T::FONT_ID, At(ZV, PERIODICAL), "A"},
        {T::FONT_ID, At(VORNA, PERIODICAL), "A"},
        {T::FONT_ID, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::FONT_ID, At(CORUND, DICTIONARY), "A"},
        {T::FONT_ID, At(DWK, MAGAZINE), "A"},
        {T::FONT_ID, At(ZVOP, NEWSPAPER), "A"},
        {T::FONT_ID, At(CORUND, REFLOWABLE), nullptr, "A"},
        {T::FONT_ID, At(CORUND, PERIODICAL), nullptr, "A"},
        {T::FONT_ID, At(PDF, PERSONAL_DOCUMENT), nullptr, "A"},
        {T::JUSTIFICATION_MODE, At(ZV, ANIMATED), "B"},
        {T::JUSTIFICATION_MODE, At(ZV, REFLOWABLE), "B"},
        {T::JUSTIFICATION_MODE, At(ZV, PERIODICAL), "B"},
        {T::JUSTIFICATION_MODE, At(ZV, MAGAZINE), "B"},
        {T::JUSTIFICATION_MODE, At(ZV, NEWSPAPER), "B"},
        {T::JUSTIFICATION_MODE, At(ZV, DICTIONARY), "B"},
        {T::JUSTIFICATION_MODE, At(QL8, REFLOWABLE), "A"},
        {T::JUSTIFICATION_MODE, At(QL8, PERIODICAL), "A"},
        {T::JUSTIFICATION_MODE, At(TARN7, COMIC), "A"},
        {T::JUSTIFICATION_MODE, At(VORNA, FIXED), "A"},
        {T::JUSTIFICATION_MODE, At(ZV, REFLOWABLE, kRegularPortrait, kVertical), nullptr, "A"},
        {T::JUSTIFICATION_MODE, At(TARN7, REFLOWABLE, kRegularPortrait, kVertical), nullptr, "A"},
        {T::JUSTIFICATION_MODE, At(QL8, MAGAZINE), nullptr, "A"},
        {T::JUSTIFICATION_MODE, At(CORUND, REFLOWABLE), nullptr, "A"},
        {T::JUSTIFICATION_MODE, At(ZV, COMIC), nullptr, "A"},
        {T::LINE_SPACING_MODE, At(ZV, ANIMATED), "A"},
        {T::LINE_SPACING_MODE, At(ZV, REFLOWABLE), "A"},
        {T::LINE_SPACING_MODE, At(ZV, PERIODICAL), "A"},
        {T::LINE_SPACING_MODE, At(ZV, MAGAZINE), "A"},
        {T::LINE_SPACING_MODE, At(ZV, NEWSPAPER), "A"},
        {T::LINE_SPACING_MODE, At(ZV, DICTIONARY), "A"},
        {T::LINE_SPACING_MODE, At(QL8, REFLOWABLE), "B"},
        {T::LINE_SPACING_MODE, At(QL8, PERIODICAL), "B"},
        {T::LINE_SPACING_MODE, At(QL8, MAGAZINE), "B"},
        {T::LINE_SPACING_MODE, At(QL8, NEWSPAPER), "B"},
        {T::LINE_SPACING_MODE, At(TARN7, REFLOWABLE), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, PERIODICAL), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, PERSONAL_DOCUMENT), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, DICTIONARY), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, MAGAZINE), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, NEWSPAPER), "C"},
        {T::LINE_SPACING_MODE, At(VORNA, REFLOWABLE), "C"},
        {T::LINE_SPACING_MODE, At(CORUND, REFLOWABLE), "C"},
        {T::LINE_SPACING_MODE, At(ZV, COMIC), nullptr, "A"},
        {T::LINE_SPACING_MODE, At(QL8, DICTIONARY), nullptr, "A"},
        {T::LINE_SPACING_MODE, At(VORNA, PERIODICAL), nullptr, "A"},
        {T::LINE_SPACING_MODE, At(PDF, PERSONAL_DOCUMENT), nullptr, "A"},
        {T::PAGE_COLOR_MODE, At(CORUND, REFLOWABLE), "A"},
        {T::PAGE_COLOR_MODE, At(QL8, PERIODICAL), "A"},
        {T::PAGE_COLOR_MODE, At(DWK, DICTIONARY), "A"},
        {T::PAGE_COLOR_MODE, At(TARN7, MAGAZINE), "A"},
        {T::PAGE_COLOR_MODE, At(ZV, NEWSPAPER), "A"},
        {T::PAGE_COLOR_MODE, At(ZV, ANIMATED), "A"},
        {T::PAGE_COLOR_MODE, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::PAGE_COLOR_MODE, At(QL8, ANIMATED), nullptr, "A"},
        {T::PAGE_COLOR_MODE, At(ZV, COMIC), nullptr, "A"},
        {T::PAGE_COLOR_MODE, At(PDF, PERSONAL_DOCUMENT), nullptr, "A"},
    });
}

TEST(IosRuleBookTest, MarginsOrientationProgress)
{
    CheckIos({
        {T::PAGE_MARGIN_MODE, At(DWK, REFLOWABLE, kCompactPortrait), "A"},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, kCompactSystem), "A"},
        {T::PAGE_MARGIN_MODE, At(QL8, ANIMATED, kCompactLandscape), "A"},
        {T::PAGE_MARGIN_MODE, At(VORNA, DICTIONARY, kCompactPortrait), "A"},
        {T::PAGE_MARGIN_MODE, At(TARN7, PERSONAL_DOCUMENT, kCompactLandscape), "A"},
        {T::PAGE_MARGIN_MODE, At(ZV, NEWSPAPER, kCompactPortrait), "B"},
        {T::PAGE_MARGIN_MODE, At(QL8, MAGAZINE, kCompactLandscape), "B"},
        {T::PAGE_MARGIN_MODE, At(CORUND, REFLOWABLE), "C"},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, kRegularPortraitDown), "C"},
        {T::PAGE_MARGIN_MODE, At(CORUND, REFLOWABLE, kRegularLandscape), "D"},
        {T::PAGE_MARGIN_MODE, At(ZV, ANIMATED), "C"},
        {T::PAGE_MARGIN_MODE, At(ZV, ANIMATED, kRegularLandscapeLeft), "E"},
        {T::PAGE_MARGIN_MODE, At(TARN7, PERSONAL_DOCUMENT), "D"},
        {T::PAGE_MARGIN_MODE, At(TARN7, PERSONAL_DOCUMENT, kRegularLandscape), "D"},
        {T::PAGE_MARGIN_MODE, At(QL8, DICTIONARY), "D"},
        {T::PAGE_MARGIN_MODE, At(DWK, DICTIONARY, kRegularLandscape), "D"},
        {T::PAGE_MARGIN_MODE, At(ZV, NEWSPAPER), "G"},
        {T::PAGE_MARGIN_MODE, At(TARN7, MAGAZINE, kRegularLandscape), "G"},
        // Fall-back C in portrait, E in landscape, nothing otherwise.
        {T::PAGE_MARGIN_MODE, At(QL8, ANIMATED), nullptr, "C"},
        {T::PAGE_MARGIN_MODE, At(QL8, ANIMATED, kRegularLandscape), nullptr, "E"},
        {T::PAGE_MARGIN_MODE, At(ZV, PERIODICAL), nullptr, "C"},
        {T::PAGE_MARGIN_MODE, At(PDF, PERSONAL_DOCUMENT, kCompactPortrait), nullptr, "C"},
        {T::PAGE_MARGIN_MODE, At(PDF, PERSONAL_DOCUMENT, kCompactLandscape), nullptr, "E"},
        {T::PAGE_MARGIN_MODE, At(PDF, PERSONAL_DOCUMENT, kRegularPortraitDown), nullptr, nullptr},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, kRegularSystem), nullptr, nullptr},
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE, kCompactPortrait), "A"},
        {T::PAGE_ORIENTATION_MODE, At(PDF, COMIC, kCompactLandscape), "A"},
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE), nullptr},
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE, kRegularLandscape), nullptr},
        {T::READING_PROGRESS_MODE, At(ZV, ANIMATED, kRegularPortrait, kPageNumbers | kChapters), "A"},
        {T::READING_PROGRESS_MODE, At(CORUND, REFLOWABLE, kRegularPortrait, kPageNumbers), "B"},
        {T::READING_PROGRESS_MODE, At(ZV, REFLOWABLE, kRegularPortrait, kPageNumbers | kVertical), "B"},
        {T::READING_PROGRESS_MODE, At(QL8, DICTIONARY, kRegularPortrait, kChapters | kVertical), "C"},
        {T::READING_PROGRESS_MODE, At(VORNA, REFLOWABLE, kRegularPortrait, kChapters), "C"},
        {T::READING_PROGRESS_MODE, At(TARN7, PERSONAL_DOCUMENT, kCompactPortrait, 0), "D"},
        {T::READING_PROGRESS_MODE, At(TARN7, REFLOWABLE, kCompactPortrait, kVertical), "D"},
        {T::READING_PROGRESS_MODE, At(PDF, PERSONAL_DOCUMENT, kRegularPortrait, kChapters), nullptr, "A"},
        {T::READING_PROGRESS_MODE, At(DWK, REFLOWABLE, kRegularPortrait, kPageNumbers), nullptr, "A"},
        {T::READING_PROGRESS_MODE, At(QL8, ANIMATED, kRegularPortrait, 0), nullptr, "A"},
        {T::READING_PROGRESS_MODE, At(ZV, COMIC, kRegularPortrait, kPageNumbers | kChapters), nullptr, "A"},
    });
}

TEST(IosRuleBookTest, OnOffSettings)
{
    CheckIos({
        {T::ANIMATION, At(ZV, COMIC), "A"},
        {T::ANIMATION, At(QL8, COMIC), nullptr, "A"},
        {T::ANIMATION, At(ZV, MANGA), nullptr, "A"},
        {T::ABOUT_THIS_BOOK, At(DWK, ANIMATED), "A"},
        {T::ABOUT_THIS_BOOK, At(CORUND, REFLOWABLE), "A"},
        {T::ABOUT_THIS_BOOK, At(QL8, CHILDRENS), "A"},
        {T::ABOUT_THIS_BOOK, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::ABOUT_THIS_BOOK, At(ZV, CHILDRENS), nullptr},
        {T::ABOUT_THIS_BOOK, At(ZV, COMIC), nullptr},
        {T::AUTO_BRIGHTNESS, At(PDF, PERSONAL_DOCUMENT), "A"},
        {T::AUTO_PLAY_MEDIA, At(QL8, ANIMATED), "A"},
        {T::AUTO_PLAY_MEDIA, At(ZV, REFLOWABLE), nullptr, "A"},
        {T::CONTINUOUS_SCROLLING, At(ZV, REFLOWABLE), "A"},
        {T::CONTINUOUS_SCROLLING, At(QL8, REFLOWABLE), "A"},
        {T::CONTINUOUS_SCROLLING, At(TARN7, REFLOWABLE), "A"},
        {T::CONTINUOUS_SCROLLING, At(VORNA, COMIC), "A"},
        {T::CONTINUOUS_SCROLLING, At(ZV, REFLOWABLE, kRegularPortrait, kVertical), nullptr, "A"},
        {T::CONTINUOUS_SCROLLING, At(CORUND, REFLOWABLE), nullptr, "A"},
        {T::CONTINUOUS_SCROLLING, At(ZV, PERIODICAL), nullptr, "A"},
        {T::HYPHENATION, At(DWK, ANIMATED), "A"},
        {T::HYPHENATION, At(CORUND, PERIODICAL), "A"},
        {T::HYPHENATION, At(ZV, REFLOWABLE), "A"},
        {T::HYPHENATION, At(QL8, REFLOWABLE), "A"},
        {T::HYPHENATION, At(TARN7, REFLOWABLE), "A"},
        {T::HYPHENATION, At(VORNA, REFLOWABLE), "A"},
        {T::HYPHENATION, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::HYPHENATION, At(TARN7, DICTIONARY), "A"},
        {T::HYPHENATION, At(ZV, DICTIONARY), "A"},
        {T::HYPHENATION, At(CORUND, REFLOWABLE), nullptr},
        {T::HYPHENATION, At(QL8, DICTIONARY), nullptr},
        {T::HYPHENATION, At(ZV, MAGAZINE), nullptr},
        {T::HIGHLIGHT_MENU, At(ZV, ANIMATED), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, REFLOWABLE), "A"},
        {T::HIGHLIGHT_MENU, At(QL8, REFLOWABLE), "A"},
        {T::HIGHLIGHT_MENU, At(TARN7, REFLOWABLE), "A"},
        {T::HIGHLIGHT_MENU, At(CORUND, REFLOWABLE), "A"},
        {T::HIGHLIGHT_MENU, At(VORNA, REFLOWABLE), "A"},
        {T::HIGHLIGHT_MENU, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::HIGHLIGHT_MENU, At(TARN7, DICTIONARY), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, DICTIONARY), "A"},
        {T::HIGHLIGHT_MENU, At(QL8, ANIMATED), nullptr, "A"},
        {T::HIGHLIGHT_MENU, At(ZV, PERIODICAL), nullptr, "A"},
        {T::PAGE_ORIENTATION_LOCK, At(ZV, REFLOWABLE, kCompactPortrait), "A"},
        {T::PAGE_ORIENTATION_LOCK, At(ZV, REFLOWABLE), nullptr},
        {T::PAGE_TURN_ANIMATION, At(QL8, ANIMATED), "A"},
        {T::PAGE_TURN_ANIMATION, At(DWK, REFLOWABLE), "A"},
        {T::PAGE_TURN_ANIMATION, At(ZV, MAGAZINE), "A"},
        {T::PAGE_TURN_ANIMATION, At(QL8, NEWSPAPER), "A"},
        {T::PAGE_TURN_ANIMATION, At(CORUND, PERIODICAL), "A"},
        {T::PAGE_TURN_ANIMATION, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::PAGE_TURN_ANIMATION, At(TARN7, DICTIONARY), "A"},
        {T::PAGE_TURN_ANIMATION, At(ZV, DICTIONARY), "A"},
        {T::PAGE_TURN_ANIMATION, At(ZV, MANGA), "A"},
        {T::PAGE_TURN_ANIMATION, At(QL8, MANGA), nullptr, "A"},
        {T::PAGE_TURN_ANIMATION, At(ZV, COMIC), nullptr, "A"},
        {T::POPULAR_HIGHLIGHTS, At(ZV, ANIMATED), "A"},
        {T::POPULAR_HIGHLIGHTS, At(ZV, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(QL8, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(TARN7, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(VORNA, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::POPULAR_HIGHLIGHTS, At(TARN7, DICTIONARY), "A"},
        {T::POPULAR_HIGHLIGHTS, At(ZV, DICTIONARY), "A"},
        {T::POPULAR_HIGHLIGHTS, At(CORUND, REFLOWABLE), nullptr, "A"},
        {T::POPULAR_HIGHLIGHTS, At(QL8, ANIMATED), nullptr, "A"},
        {T::READING_CLOCK, At(ZV, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(QL8, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(TARN7, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(CORUND, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(VORNA, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::READING_CLOCK, At(TARN7, DICTIONARY), "A"},
        {T::READING_CLOCK, At(ZV, DICTIONARY), "A"},
        {T::READING_CLOCK, At(ZV, ANIMATED), "A"},
        {T::READING_CLOCK, At(QL8, ANIMATED), nullptr, "A"},
        {T::READING_CLOCK, At(DWK, REFLOWABLE), nullptr, "A"},
        {T::READING_PRESETS, At(ZV, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(QL8, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(TARN7, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(VORNA, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(CORUND, ANIMATED), "A"},
        {T::READING_PRESETS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::READING_PRESETS, At(TARN7, DICTIONARY), "A"},
        {T::READING_PRESETS, At(ZV, DICTIONARY), "A"},
        {T::READING_PRESETS, At(CORUND, REFLOWABLE), nullptr},
        {T::READING_PRESETS, At(PDF, PERSONAL_DOCUMENT), nullptr},
        {T::REAL_TIME_TEXT_HIGHLIGHTING, At(ZV, REFLOWABLE, kRegularPortrait, kSonvia), "A"},
        {T::REAL_TIME_TEXT_HIGHLIGHTING, At(PDF, COMIC, kRegularPortrait, kSonvia | kVertical), "A"},
        {T::REAL_TIME_TEXT_HIGHLIGHTING, At(ZV, REFLOWABLE), nullptr},
        {T::SHOW_MEDIA, At(DWK, ANIMATED), "A"},
        {T::SHOW_MEDIA, At(ZV, REFLOWABLE), nullptr, "A"},
        {T::VERTICAL_SCROLLING, At(ZV, COMIC), "A"},
        {T::VERTICAL_SCROLLING, At(QL8, COMIC), nullptr, "A"},
        {T::VERTICAL_SCROLLING, At(ZV, REFLOWABLE), nullptr, "A"},
    });
}

// Cases that name whole contexts: several settings at once.
TEST(IosRuleBookTest, WholeBooks)
{
    CheckIos({
        // A reflowable ZV book in a regular landscape view, then compact.
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE, kRegularLandscape), "B"},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, kRegularLandscape), "D"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, kRegularLandscape), "B"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE, kCompactLandscape), "A"},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, kCompactLandscape), "A"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, kCompactLandscape), "A"},
        // View types: compact below 640 wide, or in landscape below 640
        // high.
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE, ViewContext{500, 900, 1}), "A"},
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE, ViewContext{900, 500, 3}), "A"},
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE, ViewContext{900, 700, 3}), nullptr},
        {T::PAGE_ORIENTATION_MODE, At(ZV, REFLOWABLE, ViewContext{700, 500, 1}), nullptr},
        // A regular view in orientation SYSTEM: the column settings and the
        // margins find nothing, nor does their fall-back.
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE, kRegularSystem), nullptr, nullptr},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, PERIODICAL, kRegularSystem), nullptr, nullptr},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, kRegularSystem), nullptr, nullptr},
        // PDF: FONT_SIZE from the fall-back A.
        {T::FONT_SIZE, At(PDF, PERSONAL_DOCUMENT), nullptr, "A"},
        // PORTRAIT_DOWN is no member of the column fall-back.
        {T::COLUMN_COUNT_MODE_BOOKS, At(PDF, PERSONAL_DOCUMENT, kRegularPortraitDown), nullptr, nullptr},
    });
}

TEST(IosRuleBookTest, PageColours)
{
    const char* const colours[] = {"NORMAL", "NIGHT", "SEPIA", "GREEN"};
    const struct {
        RgbaColor PageColorSet::*field;
        const char* name;
        const char* values[4];
    } rows[] = {
        {&PageColorSet::text, "text", {"0,0,0,1", "255,255,255,1", "95,75,50,1", "58,75,67,1"}},
        {&PageColorSet::background, "background", {"255,255,255,1", "0,0,0,1", "251,240,217,1", "197,231,206,1"}},
        {&PageColorSet::popular_highlight,
         "popular_highlight",
         {"255,128,64,1", "0,101,203,1", "255,128,64,1", "255,0,85,1"}},
        {&PageColorSet::selection, "selection", {"255,0,0,1", "255,0,0,1", "255,0,0,1", "255,0,0,1"}},
        {&PageColorSet::link, "link", {"0,85,170,1", "143,192,233,1", "0,85,170,1", "0,85,170,1"}},
        {&PageColorSet::note, "note", {"255,255,255,1", "0,0,0,1", "251,240,217,1", "251,240,217,1"}},
        {&PageColorSet::shading, "shading", {"255,255,255,1", "0,0,0,1", "255,255,255,1", "255,255,255,1"}},
        {&PageColorSet::periodical_section,
         "periodical_section",
         {"240,240,240,1", "20,20,20,1", "244,239,227,1", "240,240,240,1"}},
        // NORMAL's border: 223, 233, 233.
        {&PageColorSet::periodical_section_border,
         "periodical_section_border",
         {"223,233,233,1", "35,35,35,1", "225,207,189,1", "223,223,223,1"}},
        {&PageColorSet::periodical_description,
         "periodical_description",
         {"128,128,128,1", "87,109,115,1", "147,106,65,1", "128,128,128,1"}},
        {&PageColorSet::periodical_thumbnail,
         "periodical_thumbnail",
         {"223,223,223,1", "223,223,223,1", "223,223,223,1", "223,223,223,1"}},
        {&PageColorSet::periodical_highlight,
         "periodical_highlight",
         {"230,230,230,1", "39,39,39,1", "228,212,196,1", "230,230,230,1"}},
    };
    // Resolved, and read from the fall-back alike.
    for (const Where& where : {At(ZV, REFLOWABLE), At(ZV, COMIC)}) {
        AaSettingsConfigurationImpl rules(nullptr, DeviceContext{4, 264, 2.0f}, where.book, where.view);
        const auto sets = rules.PageColorModeOptions();
        ASSERT_EQ(4u, sets.size());
        for (int i = 0; i < 4; ++i) {
            PageColorModeType mode{};
            ASSERT_TRUE(PageColorModeTypeFromString(colours[i], mode));
            const PageColorSet& set = sets.at(mode);
            for (const auto& row : rows) {
                EXPECT_EQ(row.values[i], Print(set.*row.field)) << colours[i] << " " << row.name;
            }
        }
    }
}

// No tree leads to margin variant F; it is read here from the text itself.
TEST(IosRuleBookTest, UnreachedMarginVariant)
{
    const pndk::format::JsonObject text{std::string(data::kRulebookIosJson)};
    const pndk::format::JsonObject variants =
        text.Get("PAGE_MARGIN_MODE").InspectObject().Get("VARIANTS").InspectObject();
    ASSERT_TRUE(variants.Has("F"));
    auto rules = RuleBook(OneSetting("PAGE_MARGIN_MODE", variants.Get("F").Serialize(false)), IosDevice());
    EXPECT_EQ(IosVariants().at({T::PAGE_MARGIN_MODE, "F"}), ReadSetting(*rules, T::PAGE_MARGIN_MODE));
}

TEST(IosRuleBookTest, TextAndSettings)
{
    const pndk::format::JsonObject text{std::string(data::kRulebookIosJson)};
    ASSERT_TRUE(text.Valid());
    EXPECT_EQ(30, text.Size());

    const Where where = At(ZV, REFLOWABLE);
    AaSettingsConfigurationImpl rules(nullptr, DeviceContext{4, 264, 2.0f}, where.book, where.view);
    // Of the e-ink settings, CONTRAST, FONT_BOLDNESS, LANGUAGE_FOR_HINTS,
    // PAGE_MARGIN_MODE_PDF, BOOK_MENTIONS, CROP_MARGINS, FIT_TO_SCREEN,
    // MULTI_CHOICE_HINTS, PAGE_REFRESH, PINYIN, PREVIEW_DOUBLE_PAGE_SPREAD,
    // VIRTUAL_PANEL and GLOSSA are missing.
    const std::vector<T> all{
        T::BRIGHTNESS,
        T::READING_RULER_OPACITY,
        T::FONT_SIZE,
        T::COLUMN_COUNT_MODE_BOOKS,
        T::COLUMN_COUNT_MODE_PERIODICALS,
        T::FONT_ID,
        T::JUSTIFICATION_MODE,
        T::LINE_SPACING_MODE,
        T::PAGE_COLOR_MODE,
        T::PAGE_MARGIN_MODE,
        T::PAGE_ORIENTATION_MODE,
        T::READING_PROGRESS_MODE,
        T::READING_RULER_COLOR,
        T::READING_RULER_STYLE,
        T::ANIMATION,
        T::ABOUT_THIS_BOOK,
        T::AUTO_BRIGHTNESS,
        T::AUTO_PLAY_MEDIA,
        T::CONTINUOUS_SCROLLING,
        T::HYPHENATION,
        T::HIGHLIGHT_MENU,
        T::PAGE_ORIENTATION_LOCK,
        T::PAGE_TURN_ANIMATION,
        T::POPULAR_HIGHLIGHTS,
        T::READING_CLOCK,
        T::READING_PRESETS,
        T::READING_RULER,
        T::REAL_TIME_TEXT_HIGHLIGHTING,
        T::SHOW_MEDIA,
        T::VERTICAL_SCROLLING,
    };
    EXPECT_EQ(all, rules.ConfiguredSettings());

    // FONT_ID and PAGE_ORIENTATION_MODE name no dependents here.
    const std::map<T, std::vector<T>> dependents{
        {T::FONT_SIZE, {T::JUSTIFICATION_MODE}},
        {T::CONTINUOUS_SCROLLING, {T::PAGE_TURN_ANIMATION, T::COLUMN_COUNT_MODE_BOOKS}},
        {T::READING_RULER, {T::READING_RULER_COLOR, T::READING_RULER_OPACITY, T::READING_RULER_STYLE}},
        {T::SHOW_MEDIA, {T::AUTO_PLAY_MEDIA, T::PAGE_COLOR_MODE, T::COLUMN_COUNT_MODE_BOOKS}},
    };
    rules.GetSettingConfig(T::BRIGHTNESS);
    EXPECT_EQ(dependents, rules.Dependents());
}

} // namespace
} // namespace presets
} // namespace psdk
