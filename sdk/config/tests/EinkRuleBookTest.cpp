// The e-ink rule book as compiled into the library: every setting, where it
// resolves and what each variant offers, read through the accessors. The
// expected tables are typed from the setting rows, not from the text.

#include "BuiltInRuleBookSupport.h"

#include "data/EmbeddedTexts.h"

#include "pndk/format/JsonObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using namespace builtin;
using T = AaSettingType;

const ViewContext kScreen600{600, 800, 1};
const ViewContext kScreen1072{1072, 1448, 1};
const ViewContext kScreen1264{1264, 1680, 1};

// A book on the 1264 x 1680 screen at 300 dpi unless told otherwise.
Where At(int32_t format, int32_t content, const char* language = "en", int32_t flags = 0, int32_t dpi = 300,
         const ViewContext& view = kScreen1264)
{
    Where where;
    where.book.book_format_type = format;
    where.book.book_content_type = content;
    where.book.book_language = language;
    where.book.book_flags = flags;
    where.view = view;
    where.dpi = dpi;
    return where;
}

// The three screens of the margin settings.
Where OnScreen600(int32_t format, int32_t content, int32_t flags = 0)
{
    return At(format, content, "en", flags, 160, kScreen600);
}
Where OnScreen1072(int32_t format, int32_t content, int32_t flags = 0)
{
    return At(format, content, "en", flags, 300, kScreen1072);
}
Where OnScreen1264(int32_t format, int32_t content, int32_t flags = 0)
{
    return At(format, content, "en", flags, 300, kScreen1264);
}

SettingContent FontSize(std::vector<std::string> ramp) { return SettingContent{{"4", "2", "4", "6", "10"}, ramp, {}}; }

SettingContent Spacing(std::array<std::string, 5> defaults, const char* narrow, const char* normal, const char* wide)
{
    return SettingContent{defaults, {"NARROW", "NORMAL", "WIDE"}, {{"NARROW", narrow}, {"NORMAL", normal}, {"WIDE", wide}}};
}

SettingContent Margins(const char* narrow, const char* normal, const char* wide)
{
    return SettingContent{{"NARROW", "NARROW", "NARROW", "NARROW", "NARROW"},
                          {"NARROW", "NORMAL", "WIDE"},
                          {{"NARROW", narrow}, {"NORMAL", normal}, {"WIDE", wide}}};
}

const std::array<std::string, 5> kSpacingDefaults{"NORMAL", "NARROW", "NORMAL", "NORMAL", "NORMAL"};

// What each variant of the e-ink text offers.
const Variants& EinkVariants()
{
    static const Variants variants{
        {{T::BRIGHTNESS, "A"}, Only("100")},
        {{T::CONTRAST, "A"}, {{"3", "3", "3", "3", "3"}, {"2", "1", "0", "-1", "-2"}, {}}},
        {{T::FONT_BOLDNESS, "A"}, {{"0", "0", "0", "1", "4"}, {"0", "20", "40", "60", "80", "100"}, {}}},
        {{T::FONT_SIZE, "A"},
         FontSize({"7.33", "8.19", "9.05", "9.92", "10.78", "11.64", "12.93", "14.23", "15.95", "17.68", "19.83",
                   "22.42", "25.87", "29.75"})},
        {{T::FONT_SIZE, "B"},
         FontSize({"7", "8", "9", "11", "13", "14.5", "16", "19", "22", "25", "28", "31", "34", "37"})},
        {{T::FONT_SIZE, "C"},
         FontSize({"9.05", "9.92", "10.78", "11.64", "12.5", "13.15", "13.8", "15.09", "16.38", "17.68", "19.83",
                   "22.42", "25.87", "29.75"})},
        {{T::FONT_SIZE, "D"},
         FontSize({"7.13", "7.81", "8.49", "9.17", "10.53", "11.545", "12.56", "14.03", "15.5", "16.98", "19", "22",
                   "25", "29.2"})},
        {{T::FONT_SIZE, "E"},
         FontSize({"7.13", "8.15", "8.83", "9.51", "10.19", "11.03", "11.88", "13.58", "15.28", "16.98", "19", "22",
                   "25", "29.2"})},
        // F holds 11.55 where D holds 11.545, and ends at 29.21.
        {{T::FONT_SIZE, "F"},
         FontSize({"8.49", "9.17", "10.53", "11.55", "12.57", "13.07", "13.58", "14.71", "15.85", "16.98", "19", "22",
                   "25", "29.21"})},
        {{T::FONT_SIZE, "G"},
         FontSize({"6.96", "7.92", "8.4", "9.36", "10.56", "11.52", "12.48", "13.92", "15.36", "17.04", "19.2",
                   "22.08", "25.2", "29.28"})},
        // H is G but for its last size.
        {{T::FONT_SIZE, "H"},
         FontSize({"6.96", "7.92", "8.4", "9.36", "10.56", "11.52", "12.48", "13.92", "15.36", "17.04", "19.2",
                   "22.08", "25.2", "29.04"})},
        {{T::FONT_SIZE, "I"},
         FontSize({"8.4", "9.36", "10.56", "11.52", "12.48", "12.96", "13.44", "14.64", "15.84", "17.04", "19.68",
                   "22.56", "25.92", "29.28"})},
        // No "VALUES": the one column mode has no count.
        {{T::COLUMN_COUNT_MODE_BOOKS, "A"}, {{"SINGLE", "", "", "", ""}, {"SINGLE"}, {{"SINGLE", "-1"}}}},
        {{T::COLUMN_COUNT_MODE_PERIODICALS, "A"}, {{"SINGLE", "", "", "", ""}, {"SINGLE"}, {{"SINGLE", "-1"}}}},
        {{T::FONT_ID, "A"}, {{"readwell", "readwell", "readwell", "readwell", "zentro solen"}, {}, {}}},
        {{T::JUSTIFICATION_MODE, "A"},
         {{"JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "JUSTIFIED"}, {"JUSTIFIED", "NOT_JUSTIFIED"}, {}}},
        {{T::JUSTIFICATION_MODE, "B"},
         {{"JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "JUSTIFIED", "NOT_JUSTIFIED"}, {"JUSTIFIED", "NOT_JUSTIFIED"}, {}}},
        {{T::LANGUAGE_FOR_HINTS, "A"}, {{"ENGLISH", "", "", "", ""}, {"ENGLISH", "CHINESE"}, {}}},
        {{T::LINE_SPACING_MODE, "A"}, Spacing(kSpacingDefaults, "1.3523", "1.51", "1.635")},
        {{T::LINE_SPACING_MODE, "B"}, Spacing(kSpacingDefaults, "1.14", "1.35", "1.54")},
        {{T::LINE_SPACING_MODE, "C"}, Spacing(kSpacingDefaults, "1", "2", "3")},
        {{T::LINE_SPACING_MODE, "D"}, Spacing({"NARROW", "NARROW", "NARROW", "NARROW", "NARROW"}, "0", "1", "2")},
        {{T::PAGE_MARGIN_MODE, "A"}, Margins("31/0/39/39", "31/0/78/78", "31/0/118/118")},
        {{T::PAGE_MARGIN_MODE, "B"}, Margins("56/0/70/70", "56/0/141/141", "56/0/212/212")},
        {{T::PAGE_MARGIN_MODE, "C"}, Margins("65/0/82/82", "65/0/164/164", "65/0/246/246")},
        {{T::PAGE_MARGIN_MODE, "D"}, Margins("39/8/39/39", "78/47/39/39", "118/87/39/39")},
        {{T::PAGE_MARGIN_MODE, "E"}, Margins("70/14/70/70", "141/85/70/70", "212/156/70/70")},
        {{T::PAGE_MARGIN_MODE, "F"}, Margins("82/17/82/82", "164/99/82/82", "246/181/82/82")},
        {{T::PAGE_MARGIN_MODE, "G"}, Margins("4/0/39/39", "4/0/78/78", "4/0/118/118")},
        {{T::PAGE_MARGIN_MODE, "H"}, Margins("8/0/70/70", "8/0/141/141", "8/0/212/212")},
        {{T::PAGE_MARGIN_MODE, "I"}, Margins("9/0/82/82", "9/0/164/164", "9/0/246/246")},
        {{T::PAGE_MARGIN_MODE_PDF, "A"}, Margins("15/0/15/15", "27/0/27/27", "39/0/39/39")},
        {{T::PAGE_MARGIN_MODE_PDF, "B"}, Margins("28/0/28/28", "49/0/49/49", "70/0/70/70")},
        {{T::PAGE_MARGIN_MODE_PDF, "C"}, Margins("32/0/32/32", "57/0/57/57", "82/0/82/82")},
        {{T::PAGE_ORIENTATION_MODE, "A"},
         {{"PORTRAIT", "PORTRAIT", "PORTRAIT", "PORTRAIT", "PORTRAIT"}, {"PORTRAIT", "LANDSCAPE"}, {}}},
        {{T::READING_PROGRESS_MODE, "A"}, Progress("PAGE_NUMBER", true, true)},
        {{T::READING_PROGRESS_MODE, "B"}, Progress("PAGE_NUMBER", true, false)},
        {{T::READING_PROGRESS_MODE, "C"}, Progress("LOCATION", false, true)},
        {{T::READING_PROGRESS_MODE, "D"}, Progress("LOCATION", false, false)},
        {{T::ANIMATION, "A"}, Only("false")},
        {{T::ABOUT_THIS_BOOK, "A"}, Only("true")},
        {{T::AUTO_BRIGHTNESS, "A"}, Only("false")},
        {{T::BOOK_MENTIONS, "A"}, Only("true")},
        {{T::CROP_MARGINS, "A"}, Only("false")},
        {{T::FIT_TO_SCREEN, "A"}, Only("false")},
        {{T::HYPHENATION, "A"}, {{"true", "true", "true", "true", "false"}, {}, {}}},
        {{T::HIGHLIGHT_MENU, "A"}, Only("true")},
        {{T::MULTI_CHOICE_HINTS, "A"}, Only("true")},
        {{T::PAGE_REFRESH, "A"}, Only("false")},
        {{T::PINYIN, "A"}, Only("false")},
        {{T::POPULAR_HIGHLIGHTS, "A"}, Only("true")},
        {{T::PREVIEW_DOUBLE_PAGE_SPREAD, "A"}, Only("false")},
        {{T::PREVIEW_DOUBLE_PAGE_SPREAD, "B"}, Only("true")},
        {{T::READING_CLOCK, "A"}, Only("false")},
        {{T::READING_PRESETS, "A"}, Only("true")},
        {{T::VIRTUAL_PANEL, "A"}, Only("false")},
        {{T::GLOSSA, "A"}, Only("false")},
    };
    return variants;
}

void CheckEink(const std::vector<Row>& rows) { CheckRows(3, 1.0f, rows, EinkVariants()); }

TEST(EinkRuleBookTest, BrightnessContrastBoldness)
{
    CheckEink({
        {T::BRIGHTNESS, At(ZV, REFLOWABLE), "A"},
        {T::BRIGHTNESS, At(PDF, COMIC, "ja", 0, 120, ViewContext{1, 1, 3}), "A"},
        {T::CONTRAST, At(PDF, PERSONAL_DOCUMENT), "A"},
        {T::CONTRAST, At(ZV, REFLOWABLE), nullptr},
        {T::CONTRAST, At(TARN7, PERSONAL_DOCUMENT), nullptr},
        {T::FONT_BOLDNESS, At(ZV, REFLOWABLE), "A"},
        {T::FONT_BOLDNESS, At(QL8, REFLOWABLE), "A"},
        {T::FONT_BOLDNESS, At(TARN7, REFLOWABLE), "A"},
        {T::FONT_BOLDNESS, At(VORNA, REFLOWABLE), "A"},
        {T::FONT_BOLDNESS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::FONT_BOLDNESS, At(CORUND, REFLOWABLE), nullptr},
        {T::FONT_BOLDNESS, At(ZV, PERSONAL_DOCUMENT), nullptr},
        {T::FONT_BOLDNESS, At(QL8, DICTIONARY), nullptr},
        {T::FONT_BOLDNESS, At(PDF, REFLOWABLE), nullptr},
    });
}

TEST(EinkRuleBookTest, FontSize)
{
    CheckEink({
        // MDPI: Latin A, CJK B, Indic C.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en", 0, 160), "A"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "ar", 0, 160), "A"},
        {T::FONT_SIZE, At(CORUND, REFLOWABLE, "ja", 0, 160), "B"},
        {T::FONT_SIZE, At(QL8, DICTIONARY, "zh-Hant", 0, 160), "B"},
        {T::FONT_SIZE, At(DWK, DICTIONARY, "hi", 0, 160), "C"},
        {T::FONT_SIZE, At(TARN7, PERIODICAL, "gu", 0, 160), "C"},
        // HDPI: D, E, F.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "ar", 0, 240), "D"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "fr", 0, 212), "D"},
        {T::FONT_SIZE, At(TARN7, MAGAZINE, "ko", 0, 240), "E"},
        {T::FONT_SIZE, At(VORNA, REFLOWABLE, "zh-Hans", 0, 240), "E"},
        {T::FONT_SIZE, At(TARN7, NEWSPAPER, "ta", 0, 240), "F"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "mr", 0, 240), "F"},
        // XHDPI: G, H, I.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en"), "G"},
        {T::FONT_SIZE, At(TARN7, PERSONAL_DOCUMENT, "de"), "G"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "ja"), "H"},
        {T::FONT_SIZE, At(ZVOP, REFLOWABLE, "ko"), "H"},
        {T::FONT_SIZE, At(ZV, DICTIONARY, "zh-Hans"), "H"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "ml"), "I"},
        {T::FONT_SIZE, At(TARN7, PERIODICAL, "hi"), "I"},
        // Names the tree does not hold.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en", 0, 120), nullptr},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en", 0, 480), nullptr},
        {T::FONT_SIZE, At(ZV, PERIODICAL, "en"), nullptr},
        {T::FONT_SIZE, At(ZV, PERSONAL_DOCUMENT, "en"), nullptr},
        {T::FONT_SIZE, At(ZV, COMIC, "en"), nullptr},
        {T::FONT_SIZE, At(PDF, REFLOWABLE, "en"), nullptr},
    });
}

TEST(EinkRuleBookTest, ColumnsFontJustificationHints)
{
    CheckEink({
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, REFLOWABLE), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(CORUND, REFLOWABLE), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZVOP, DICTIONARY), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::COLUMN_COUNT_MODE_BOOKS, At(ZV, PERSONAL_DOCUMENT), nullptr},
        {T::COLUMN_COUNT_MODE_BOOKS, At(TARN7, PERIODICAL), nullptr},
        {T::COLUMN_COUNT_MODE_BOOKS, At(PDF, PERSONAL_DOCUMENT), nullptr},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, PERIODICAL), "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(QL8, MAGAZINE), "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(TARN7, NEWSPAPER), "A"},
        {T::COLUMN_COUNT_MODE_PERIODICALS, At(ZV, REFLOWABLE), nullptr},
        {T::FONT_ID, At(ZV, REFLOWABLE), "A"},
        {T::FONT_ID, At(QL8, REFLOWABLE), "A"},
        {T::FONT_ID, At(TARN7, REFLOWABLE), "A"},
        {T::FONT_ID, At(VORNA, REFLOWABLE), "A"},
        {T::FONT_ID, At(TARN7, PERIODICAL), "A"},
        {T::FONT_ID, At(TARN7, MAGAZINE), "A"},
        {T::FONT_ID, At(TARN7, NEWSPAPER), "A"},
        {T::FONT_ID, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::FONT_ID, At(CORUND, DICTIONARY), "A"},
        {T::FONT_ID, At(CORUND, REFLOWABLE), nullptr},
        {T::FONT_ID, At(ZV, PERIODICAL), nullptr},
        {T::FONT_ID, At(PDF, PERSONAL_DOCUMENT), nullptr},
        {T::FONT_ID, At(ZV, MANGA), nullptr},
        {T::JUSTIFICATION_MODE, At(ZV, REFLOWABLE), "B"},
        {T::JUSTIFICATION_MODE, At(QL8, REFLOWABLE), "A"},
        {T::JUSTIFICATION_MODE, At(TARN7, REFLOWABLE), "A"},
        {T::JUSTIFICATION_MODE, At(VORNA, REFLOWABLE), "A"},
        {T::JUSTIFICATION_MODE, At(ZV, DICTIONARY), "A"},
        {T::JUSTIFICATION_MODE, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::JUSTIFICATION_MODE, At(CORUND, REFLOWABLE), nullptr},
        {T::JUSTIFICATION_MODE, At(ZV, PERSONAL_DOCUMENT), nullptr},
        {T::JUSTIFICATION_MODE, At(TARN7, PERIODICAL), nullptr},
        {T::LANGUAGE_FOR_HINTS, At(ZV, REFLOWABLE), "A"},
        {T::LANGUAGE_FOR_HINTS, At(QL8, REFLOWABLE), "A"},
        {T::LANGUAGE_FOR_HINTS, At(TARN7, REFLOWABLE), "A"},
        {T::LANGUAGE_FOR_HINTS, At(VORNA, REFLOWABLE), "A"},
        {T::LANGUAGE_FOR_HINTS, At(CORUND, REFLOWABLE), "A"},
        {T::LANGUAGE_FOR_HINTS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::LANGUAGE_FOR_HINTS, At(DWK, REFLOWABLE), nullptr},
        {T::LANGUAGE_FOR_HINTS, At(ZV, DICTIONARY), nullptr},
        {T::LANGUAGE_FOR_HINTS, At(PDF, PERSONAL_DOCUMENT), nullptr},
    });
}

TEST(EinkRuleBookTest, LineSpacing)
{
    CheckEink({
        {T::LINE_SPACING_MODE, At(ZV, REFLOWABLE, "ar"), "A"},
        {T::LINE_SPACING_MODE, At(ZV, REFLOWABLE, "ja"), "A"},
        {T::LINE_SPACING_MODE, At(ZV, DICTIONARY, "ja"), "A"},
        {T::LINE_SPACING_MODE, At(ZV, REFLOWABLE, "en"), "B"},
        {T::LINE_SPACING_MODE, At(ZV, REFLOWABLE, "zh-Hans"), "B"},
        {T::LINE_SPACING_MODE, At(ZV, DICTIONARY, "fr"), "B"},
        {T::LINE_SPACING_MODE, At(QL8, REFLOWABLE, "ja"), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, REFLOWABLE, "en"), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, DICTIONARY, "ar"), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, PERIODICAL, "en"), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, MAGAZINE, "en"), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, NEWSPAPER, "en"), "C"},
        {T::LINE_SPACING_MODE, At(TARN7, PERSONAL_DOCUMENT, "en"), "C"},
        {T::LINE_SPACING_MODE, At(VORNA, REFLOWABLE, "ko"), "C"},
        {T::LINE_SPACING_MODE, At(CORUND, REFLOWABLE, "zh-Hans"), "D"},
        {T::LINE_SPACING_MODE, At(CORUND, COMIC, "en"), "D"},
        {T::LINE_SPACING_MODE, At(ZV, PERIODICAL, "en"), nullptr},
        {T::LINE_SPACING_MODE, At(QL8, DICTIONARY, "en"), nullptr},
        {T::LINE_SPACING_MODE, At(VORNA, DICTIONARY, "en"), nullptr},
        {T::LINE_SPACING_MODE, At(TARN7, COMIC, "en"), nullptr},
        {T::LINE_SPACING_MODE, At(PDF, PERSONAL_DOCUMENT, "en"), nullptr},
    });
}

TEST(EinkRuleBookTest, Margins)
{
    CheckEink({
        // 600 x 800 at 160 dpi.
        {T::PAGE_MARGIN_MODE, OnScreen600(ZV, REFLOWABLE), "A"},
        {T::PAGE_MARGIN_MODE, OnScreen600(DWK, REFLOWABLE), "A"},
        {T::PAGE_MARGIN_MODE, OnScreen600(QL8, PERSONAL_DOCUMENT, kVertical), "A"},
        {T::PAGE_MARGIN_MODE, OnScreen600(VORNA, DICTIONARY, kVertical), "A"},
        {T::PAGE_MARGIN_MODE, OnScreen600(ZV, REFLOWABLE, kVertical), "D"},
        {T::PAGE_MARGIN_MODE, OnScreen600(ZV, PERIODICAL), "G"},
        // 1072 x 1448 at 300 dpi.
        {T::PAGE_MARGIN_MODE, OnScreen1072(TARN7, REFLOWABLE), "B"},
        {T::PAGE_MARGIN_MODE, OnScreen1072(ZV, PERSONAL_DOCUMENT, kVertical), "B"},
        {T::PAGE_MARGIN_MODE, OnScreen1072(ZV, DICTIONARY), "B"},
        {T::PAGE_MARGIN_MODE, OnScreen1072(CORUND, REFLOWABLE, kVertical), "E"},
        {T::PAGE_MARGIN_MODE, OnScreen1072(TARN7, MAGAZINE, kVertical), "H"},
        // 1264 x 1680 at 300 dpi.
        {T::PAGE_MARGIN_MODE, OnScreen1264(ZV, REFLOWABLE), "C"},
        {T::PAGE_MARGIN_MODE, OnScreen1264(CORUND, PERSONAL_DOCUMENT), "C"},
        {T::PAGE_MARGIN_MODE, OnScreen1264(QL8, DICTIONARY), "C"},
        {T::PAGE_MARGIN_MODE, OnScreen1264(ZV, REFLOWABLE, kVertical), "F"},
        {T::PAGE_MARGIN_MODE, OnScreen1264(QL8, NEWSPAPER), "I"},
        {T::PAGE_MARGIN_MODE, OnScreen1264(ZV, PERIODICAL), "I"},
        // A screen or density the tree does not pair.
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "en", 0, 300, ViewContext{1236, 1648, 1}), nullptr},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "en", 0, 300, kScreen600), nullptr},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "en", 0, 160, kScreen1264), nullptr},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "en", 0, 240, kScreen1072), nullptr},
        {T::PAGE_MARGIN_MODE, OnScreen1264(DWK, PERSONAL_DOCUMENT), nullptr},
        {T::PAGE_MARGIN_MODE, OnScreen1264(PDF, DICTIONARY), nullptr},
        {T::PAGE_MARGIN_MODE, OnScreen1264(ZV, COMIC), nullptr},
        {T::PAGE_MARGIN_MODE_PDF, OnScreen600(PDF, PERSONAL_DOCUMENT), "A"},
        {T::PAGE_MARGIN_MODE_PDF, OnScreen1072(PDF, COMIC), "B"},
        {T::PAGE_MARGIN_MODE_PDF, OnScreen1264(PDF, PERSONAL_DOCUMENT), "C"},
        {T::PAGE_MARGIN_MODE_PDF, At(PDF, PERSONAL_DOCUMENT, "en", 0, 300, ViewContext{1236, 1648, 1}), nullptr},
        {T::PAGE_MARGIN_MODE_PDF, At(PDF, PERSONAL_DOCUMENT, "en", 0, 240, kScreen1072), nullptr},
        {T::PAGE_MARGIN_MODE_PDF, OnScreen1264(ZV, REFLOWABLE), nullptr},
        {T::PAGE_MARGIN_MODE_PDF, OnScreen1264(TARN7, PERSONAL_DOCUMENT), nullptr},
    });
}

TEST(EinkRuleBookTest, OrientationAndProgress)
{
    CheckEink({
        {T::PAGE_ORIENTATION_MODE, At(ZV, ANIMATED), "A"},
        {T::PAGE_ORIENTATION_MODE, At(ZV, CHILDRENS), "A"},
        {T::PAGE_ORIENTATION_MODE, At(QL8, COMIC), "A"},
        {T::PAGE_ORIENTATION_MODE, At(TARN7, DICTIONARY), "A"},
        {T::PAGE_ORIENTATION_MODE, At(ZV, FIXED), "A"},
        {T::PAGE_ORIENTATION_MODE, At(ZV, MANGA), "A"},
        {T::PAGE_ORIENTATION_MODE, At(PDF, MAGAZINE), "A"},
        {T::PAGE_ORIENTATION_MODE, At(VORNA, REFLOWABLE), "A"},
        {T::PAGE_ORIENTATION_MODE, At(TARN7, MAGAZINE), nullptr},
        {T::PAGE_ORIENTATION_MODE, At(TARN7, NEWSPAPER), nullptr},
        {T::PAGE_ORIENTATION_MODE, At(TARN7, PERIODICAL), nullptr},
        {T::READING_PROGRESS_MODE, At(ZV, REFLOWABLE, "en", kPageNumbers | kChapters), "A"},
        {T::READING_PROGRESS_MODE, At(ZV, REFLOWABLE, "en", kPageNumbers), "B"},
        {T::READING_PROGRESS_MODE, At(ZV, REFLOWABLE, "en", kChapters), "C"},
        {T::READING_PROGRESS_MODE, At(ZV, REFLOWABLE, "en", 0), "D"},
        {T::READING_PROGRESS_MODE, At(CORUND, REFLOWABLE, "en", kPageNumbers | kChapters | kVertical), "A"},
        {T::READING_PROGRESS_MODE, At(TARN7, PERSONAL_DOCUMENT, "en", kPageNumbers), "B"},
        {T::READING_PROGRESS_MODE, At(TARN7, PERSONAL_DOCUMENT, "en", kChapters), "C"},
        {T::READING_PROGRESS_MODE, At(TARN7, PERSONAL_DOCUMENT, "en", 0), "D"},
        {T::READING_PROGRESS_MODE, At(ZV, PERSONAL_DOCUMENT, "en", kPageNumbers), nullptr},
        {T::READING_PROGRESS_MODE, At(PDF, PERSONAL_DOCUMENT, "en", kChapters), nullptr},
        {T::READING_PROGRESS_MODE, At(TARN7, DICTIONARY, "en", kPageNumbers | kChapters), nullptr},
    });
}

TEST(EinkRuleBookTest, OnOffSettings)
{
    CheckEink({
        {T::ANIMATION, At(ZV, COMIC), "A"},
        {T::ANIMATION, At(QL8, CHILDRENS), "A"},
        {T::ANIMATION, At(ZV, FIXED), "A"},
        {T::ANIMATION, At(TARN7, MANGA), "A"},
        {T::ANIMATION, At(ZV, REFLOWABLE), nullptr},
        {T::ABOUT_THIS_BOOK, At(ZV, ANIMATED), "A"},
        {T::ABOUT_THIS_BOOK, At(QL8, CHILDRENS), "A"},
        {T::ABOUT_THIS_BOOK, At(CORUND, REFLOWABLE), "A"},
        {T::ABOUT_THIS_BOOK, At(ZV, COMIC), "A"},
        {T::ABOUT_THIS_BOOK, At(ZV, MANGA), "A"},
        {T::ABOUT_THIS_BOOK, At(ZV, FIXED), nullptr},
        {T::ABOUT_THIS_BOOK, At(TARN7, PERSONAL_DOCUMENT), nullptr},
        {T::AUTO_BRIGHTNESS, At(PDF, PERSONAL_DOCUMENT), "A"},
        {T::BOOK_MENTIONS, At(ZV, REFLOWABLE), "A"},
        {T::BOOK_MENTIONS, At(QL8, REFLOWABLE), "A"},
        {T::BOOK_MENTIONS, At(TARN7, REFLOWABLE), "A"},
        {T::BOOK_MENTIONS, At(VORNA, REFLOWABLE), "A"},
        {T::BOOK_MENTIONS, At(CORUND, REFLOWABLE), nullptr},
        {T::BOOK_MENTIONS, At(TARN7, PERSONAL_DOCUMENT), nullptr},
        {T::CROP_MARGINS, At(ZV, FIXED), "A"},
        {T::CROP_MARGINS, At(ZV, MANGA), "A"},
        {T::CROP_MARGINS, At(QL8, MANGA), nullptr},
        {T::CROP_MARGINS, At(ZV, COMIC), nullptr},
        {T::FIT_TO_SCREEN, At(QL8, CHILDRENS), "A"},
        {T::FIT_TO_SCREEN, At(QL8, COMIC), "A"},
        {T::FIT_TO_SCREEN, At(QL8, MANGA), "A"},
        {T::FIT_TO_SCREEN, At(ZV, COMIC), nullptr},
        {T::FIT_TO_SCREEN, At(QL8, FIXED), nullptr},
        {T::HYPHENATION, At(ZV, REFLOWABLE), "A"},
        {T::HYPHENATION, At(QL8, REFLOWABLE), "A"},
        {T::HYPHENATION, At(TARN7, REFLOWABLE), "A"},
        {T::HYPHENATION, At(VORNA, REFLOWABLE), "A"},
        {T::HYPHENATION, At(TARN7, PERIODICAL), "A"},
        {T::HYPHENATION, At(TARN7, MAGAZINE), "A"},
        {T::HYPHENATION, At(TARN7, NEWSPAPER), "A"},
        {T::HYPHENATION, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::HYPHENATION, At(QL8, DICTIONARY), "A"},
        {T::HYPHENATION, At(CORUND, REFLOWABLE), nullptr},
        {T::HYPHENATION, At(ZV, NEWSPAPER), nullptr},
        {T::HIGHLIGHT_MENU, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::HIGHLIGHT_MENU, At(PDF, COMIC), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, DICTIONARY), "A"},
        {T::HIGHLIGHT_MENU, At(CORUND, REFLOWABLE), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, PERIODICAL), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, MAGAZINE), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, NEWSPAPER), "A"},
        {T::HIGHLIGHT_MENU, At(ZV, COMIC), nullptr},
        {T::MULTI_CHOICE_HINTS, At(ZV, REFLOWABLE), "A"},
        {T::MULTI_CHOICE_HINTS, At(QL8, REFLOWABLE), "A"},
        {T::MULTI_CHOICE_HINTS, At(TARN7, REFLOWABLE), "A"},
        {T::MULTI_CHOICE_HINTS, At(VORNA, REFLOWABLE), "A"},
        {T::MULTI_CHOICE_HINTS, At(CORUND, REFLOWABLE), "A"},
        {T::MULTI_CHOICE_HINTS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::MULTI_CHOICE_HINTS, At(ZVOP, REFLOWABLE), nullptr},
        {T::PAGE_REFRESH, At(ZV, CHILDRENS), "A"},
        {T::PAGE_REFRESH, At(ZV, COMIC), "A"},
        {T::PAGE_REFRESH, At(ZV, FIXED), "A"},
        {T::PAGE_REFRESH, At(ZV, MANGA), "A"},
        {T::PAGE_REFRESH, At(ZV, REFLOWABLE), nullptr},
        {T::PINYIN, At(ZV, REFLOWABLE), "A"},
        {T::PINYIN, At(QL8, REFLOWABLE), "A"},
        {T::PINYIN, At(TARN7, REFLOWABLE), "A"},
        {T::PINYIN, At(VORNA, REFLOWABLE), "A"},
        {T::PINYIN, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::PINYIN, At(CORUND, REFLOWABLE), nullptr},
        {T::PINYIN, At(ZV, DICTIONARY), nullptr},
        {T::POPULAR_HIGHLIGHTS, At(ZV, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(QL8, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(TARN7, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(VORNA, REFLOWABLE), "A"},
        {T::POPULAR_HIGHLIGHTS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::POPULAR_HIGHLIGHTS, At(CORUND, REFLOWABLE), nullptr},
        {T::POPULAR_HIGHLIGHTS, At(PDF, PERSONAL_DOCUMENT), nullptr},
        {T::PREVIEW_DOUBLE_PAGE_SPREAD, At(ZV, FIXED), "A"},
        {T::PREVIEW_DOUBLE_PAGE_SPREAD, At(ZV, MANGA), "B"},
        {T::PREVIEW_DOUBLE_PAGE_SPREAD, At(QL8, FIXED), nullptr},
        {T::PREVIEW_DOUBLE_PAGE_SPREAD, At(ZV, COMIC), nullptr},
        {T::READING_CLOCK, At(ZV, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(CORUND, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(DWK, REFLOWABLE), "A"},
        {T::READING_CLOCK, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::READING_CLOCK, At(ZV, PERSONAL_DOCUMENT), nullptr},
        {T::READING_CLOCK, At(ZV, COMIC), nullptr},
        {T::READING_PRESETS, At(ZV, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(QL8, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(TARN7, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(VORNA, REFLOWABLE), "A"},
        {T::READING_PRESETS, At(CORUND, DICTIONARY), "A"},
        {T::READING_PRESETS, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::READING_PRESETS, At(CORUND, REFLOWABLE), nullptr},
        {T::READING_PRESETS, At(TARN7, PERIODICAL), nullptr},
        {T::VIRTUAL_PANEL, At(ZV, FIXED), "A"},
        {T::VIRTUAL_PANEL, At(QL8, MANGA), "A"},
        {T::VIRTUAL_PANEL, At(ZV, COMIC), nullptr},
        {T::GLOSSA, At(ZV, REFLOWABLE), "A"},
        {T::GLOSSA, At(QL8, REFLOWABLE), "A"},
        {T::GLOSSA, At(TARN7, REFLOWABLE), "A"},
        {T::GLOSSA, At(VORNA, REFLOWABLE), "A"},
        {T::GLOSSA, At(CORUND, REFLOWABLE), "A"},
        {T::GLOSSA, At(TARN7, PERSONAL_DOCUMENT), "A"},
        {T::GLOSSA, At(DWK, REFLOWABLE), nullptr},
        {T::GLOSSA, At(ZV, PERSONAL_DOCUMENT), nullptr},
    });
}

// Cases that name whole contexts: several settings at once.
TEST(EinkRuleBookTest, WholeBooks)
{
    CheckEink({
        // A reflowable ZV book in Japanese or English at 300 dpi.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "ja"), "H"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en"), "G"},
        // The same in Chinese on the 1264 x 1680 screen, horizontal or vertical.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "zh-Hans"), "H"},
        {T::LINE_SPACING_MODE, At(ZV, REFLOWABLE, "zh-Hans"), "B"},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "zh-Hans"), "C"},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "zh-Hans", kVertical), "F"},
        // Words of another case still match.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "zh-hans"), "H"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "JA"), "H"},
        // Density buckets: 212 is HDPI, 200 MDPI.
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en", 0, 212), "D"},
        {T::FONT_SIZE, At(ZV, REFLOWABLE, "en", 0, 200), "A"},
        // A PDF book on 1072 x 1448 at 300 dpi, whatever its content.
        {T::CONTRAST, OnScreen1072(PDF, COMIC), "A"},
        {T::PAGE_MARGIN_MODE_PDF, OnScreen1072(PDF, REFLOWABLE), "B"},
        {T::FONT_SIZE, OnScreen1072(PDF, REFLOWABLE), nullptr},
        {T::PAGE_MARGIN_MODE, OnScreen1072(PDF, REFLOWABLE), nullptr},
        {T::ANIMATION, OnScreen1072(PDF, COMIC), nullptr},
        // A reflowable CORUND book.
        {T::LINE_SPACING_MODE, At(CORUND, REFLOWABLE), "D"},
        {T::LANGUAGE_FOR_HINTS, At(CORUND, REFLOWABLE), "A"},
        {T::MULTI_CHOICE_HINTS, At(CORUND, REFLOWABLE), "A"},
        {T::GLOSSA, At(CORUND, REFLOWABLE), "A"},
        {T::FONT_BOLDNESS, At(CORUND, REFLOWABLE), nullptr},
        // Page numbers without chapters: B, no time left in the chapter.
        {T::READING_PROGRESS_MODE, At(ZV, REFLOWABLE, "en", kPageNumbers), "B"},
        // A 1236 x 1648 view leaves both margin settings out; 1264 x 1680
        // has them.
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "en", 0, 300, ViewContext{1236, 1648, 1}), nullptr},
        {T::PAGE_MARGIN_MODE_PDF, At(PDF, PERSONAL_DOCUMENT, "en", 0, 300, ViewContext{1236, 1648, 1}), nullptr},
        {T::PAGE_MARGIN_MODE, At(ZV, REFLOWABLE, "en", 0, 300, kScreen1264), "C"},
        {T::PAGE_MARGIN_MODE_PDF, At(PDF, PERSONAL_DOCUMENT, "en", 0, 300, kScreen1264), "C"},
    });
}

// The e-ink device has no fall-back: a tree that finds nothing leaves an
// empty variant, even for a book iOS would fall back for.
TEST(EinkRuleBookTest, NoFallback)
{
    for (const Where& where : {At(PDF, PERSONAL_DOCUMENT), At(ZV, COMIC, "en", 0, 300, ViewContext{1264, 1680, 2})}) {
        AaSettingsConfigurationImpl rules(nullptr, DeviceContext{3, where.dpi, 1.0f}, where.book, where.view);
        for (T setting : {T::FONT_SIZE, T::COLUMN_COUNT_MODE_BOOKS, T::JUSTIFICATION_MODE, T::LINE_SPACING_MODE}) {
            EXPECT_FALSE(rules.AaSettingSupported(setting)) << AaSettingTypeToString(setting);
            EXPECT_TRUE(rules.GetSettingConfig(setting).Empty()) << AaSettingTypeToString(setting);
        }
        EXPECT_EQ(-1, rules.FontSizeDefault(BuiltInType::DEFAULT));
        EXPECT_TRUE(rules.FontSizeRamp().empty());
    }
}

TEST(EinkRuleBookTest, IndexChecksFollowTheRamps)
{
    AaSettingsConfigurationImpl japanese(nullptr, DeviceContext{3, 300, 1.0f}, At(ZV, REFLOWABLE, "ja").book,
                                         kScreen1264);
    EXPECT_TRUE(japanese.IsValidFontSizeIndex(0));
    EXPECT_TRUE(japanese.IsValidFontSizeIndex(13));
    EXPECT_FALSE(japanese.IsValidFontSizeIndex(14));
    EXPECT_FALSE(japanese.IsValidFontSizeIndex(-1));
    EXPECT_TRUE(japanese.IsValidFontBoldnessIndex(5));
    EXPECT_FALSE(japanese.IsValidFontBoldnessIndex(6));
    // Contrast is a PDF setting.
    EXPECT_FALSE(japanese.IsValidContrastIndex(0));
    EXPECT_TRUE(japanese.IsValidOptionIndex(T::LINE_SPACING_MODE, 2));
    EXPECT_FALSE(japanese.IsValidOptionIndex(T::LINE_SPACING_MODE, 3));

    AaSettingsConfigurationImpl pdf(nullptr, DeviceContext{3, 300, 1.0f}, At(PDF, PERSONAL_DOCUMENT).book,
                                    kScreen1264);
    EXPECT_TRUE(pdf.IsValidContrastIndex(4));
    EXPECT_FALSE(pdf.IsValidContrastIndex(5));
    EXPECT_FALSE(pdf.IsValidFontSizeIndex(0));
}

TEST(EinkRuleBookTest, TextAndSettings)
{
    const pndk::format::JsonObject text{std::string(data::kRulebookEinkJson)};
    ASSERT_TRUE(text.Valid());
    EXPECT_EQ(31, text.Size());

    AaSettingsConfigurationImpl rules(nullptr, DeviceContext{3, 300, 1.0f}, At(ZV, REFLOWABLE).book, kScreen1264);
    const std::vector<T> all{
        T::BRIGHTNESS,
        T::CONTRAST,
        T::FONT_BOLDNESS,
        T::FONT_SIZE,
        T::COLUMN_COUNT_MODE_BOOKS,
        T::COLUMN_COUNT_MODE_PERIODICALS,
        T::FONT_ID,
        T::JUSTIFICATION_MODE,
        T::LANGUAGE_FOR_HINTS,
        T::LINE_SPACING_MODE,
        T::PAGE_MARGIN_MODE,
        T::PAGE_MARGIN_MODE_PDF,
        T::PAGE_ORIENTATION_MODE,
        T::READING_PROGRESS_MODE,
        T::ANIMATION,
        T::ABOUT_THIS_BOOK,
        T::AUTO_BRIGHTNESS,
        T::BOOK_MENTIONS,
        T::CROP_MARGINS,
        T::FIT_TO_SCREEN,
        T::HYPHENATION,
        T::HIGHLIGHT_MENU,
        T::MULTI_CHOICE_HINTS,
        T::PAGE_REFRESH,
        T::PINYIN,
        T::POPULAR_HIGHLIGHTS,
        T::PREVIEW_DOUBLE_PAGE_SPREAD,
        T::READING_CLOCK,
        T::READING_PRESETS,
        T::VIRTUAL_PANEL,
        T::GLOSSA,
    };
    EXPECT_EQ(all, rules.ConfiguredSettings());

    // CONTRAST is in the text for every book but offered only for PDF.
    const std::vector<T> supported = rules.SupportedSettings();
    EXPECT_EQ(supported.end(), std::find(supported.begin(), supported.end(), T::CONTRAST));
    AaSettingsConfigurationImpl pdf(nullptr, DeviceContext{3, 300, 1.0f}, At(PDF, PERSONAL_DOCUMENT).book,
                                    kScreen1264);
    const std::vector<T> pdfSupported = pdf.SupportedSettings();
    EXPECT_NE(pdfSupported.end(), std::find(pdfSupported.begin(), pdfSupported.end(), T::CONTRAST));
    EXPECT_EQ(all, pdf.ConfiguredSettings());

    // Only these two settings name dependents.
    const std::map<T, std::vector<T>> dependents{
        {T::FONT_ID, {T::FONT_BOLDNESS}},
        {T::PAGE_ORIENTATION_MODE, {T::CROP_MARGINS, T::FIT_TO_SCREEN, T::PREVIEW_DOUBLE_PAGE_SPREAD}},
    };
    EXPECT_EQ(dependents, rules.Dependents());
    EXPECT_EQ(dependents, pdf.Dependents());
}

} // namespace
} // namespace presets
} // namespace psdk
