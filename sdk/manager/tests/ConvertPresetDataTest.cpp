#include "update/ReadingPresetsUpdateHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonArray;
using pndk::format::JsonObject;

JsonArray Convert(const std::string& presetData)
{
    return ReadingPresetsUpdateHandler().ConvertPresetData(JsonObject(presetData));
}

// A copy: it outlives `converted`.
JsonObject Entry(const JsonArray& converted, int index)
{
    return converted.At(index).ToObject(false);
}

// One converted preset of the earlier application's `preset` (a JSON
// object's members) with the shared members `shared`.
JsonObject ConvertOne(const std::string& preset, const std::string& shared = "")
{
    const JsonArray converted =
        Convert("{" + shared + (shared.empty() ? "" : ",") + "\"presets\": [{" + preset + "}]}");
    EXPECT_EQ(1, converted.Size());
    return Entry(converted, 0);
}

TEST(ConvertPresetDataTest, PresetTypeFollowsTheExactInternalName)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"theme", "USER_DEFINED"},     {"theme7", "USER_DEFINED"}, {"themes of mine", "USER_DEFINED"},
        {"custom", "CUSTOM"},          {"Custom", "INVALID"},      {"compact", "COMPACT"},
        {"standard", "STANDARD"},      {"large", "LARGE"},         {"LARGE", "INVALID"},
        {"lowVision", "LOW_VISION"},   {"lowvision", "INVALID"},   {"them", "INVALID"},
        {"", "INVALID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, ConvertOne("\"presetInternalName\": \"" + c.first + "\"").Get("preset_type").ToString());
    }
}

TEST(ConvertPresetDataTest, IndexedSettingsMapToTheirModes)
{
    struct Case {
        const char* member;
        int index;
        const char* output;
        const char* mode;
    };
    const Case cases[] = {
        {"marginIndex", 0, "margin_mode", "WIDE"},
        {"marginIndex", 1, "margin_mode", "NORMAL"},
        {"marginIndex", 2, "margin_mode", "NARROW"},
        {"marginIndex", 3, "margin_mode", "INVALID"},
        {"marginIndex", -1, "margin_mode", "INVALID"},
        {"lineSpacingIndex", 0, "line_spacing", "NARROW"},
        {"lineSpacingIndex", 2, "line_spacing", "WIDE"},
        {"lineSpacingIndex", 3, "line_spacing", "INVALID"},
        {"orientationIndex", 0, "orientation_mode", "PORTRAIT"},
        {"orientationIndex", 1, "orientation_mode", "LANDSCAPE"},
        {"orientationIndex", 2, "orientation_mode", "INVALID"},
        {"justificationIndex", 0, "justification_mode", "NOT_JUSTIFIED"},
        {"justificationIndex", 2, "justification_mode", "JUSTIFIED"},
        {"justificationIndex", -1, "justification_mode", "JUSTIFIED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.index));
        const JsonObject entry = ConvertOne("\"" + std::string(c.member) + "\": " + std::to_string(c.index));
        EXPECT_EQ(c.mode, entry.Get(c.output).ToString());
    }
}

TEST(ConvertPresetDataTest, ReadingProgressAndHintLanguage)
{
    const std::vector<std::pair<std::string, std::string>> progress{
        {"LOCATION_IN_BOOK", "LOCATION"},         {"PAGE_IN_BOOK", "PAGE_NUMBER"},
        {"TIME_LEFT_IN_CHAPTER", "TIME_LEFT_IN_CHAPTER"}, {"TIME_LEFT_IN_BOOK", "TIME_LEFT"},
        {"NONE", "NONE"},                         {"none", "INVALID"},
    };
    for (const auto& c : progress) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second,
                  ConvertOne("\"readingProgressString\": \"" + c.first + "\"").Get("reading_progress_mode").ToString());
    }
    const std::vector<std::pair<std::string, std::string>> languages{
        {"\"en\"", "ENGLISH"}, {"\"zh\"", "CHINESE"}, {"\"EN\"", "INVALID"}, {"1", "INVALID"}};
    for (const auto& c : languages) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, ConvertOne("", "\"glossaLang\": " + c.first).Get("glossa_lang").ToString());
    }
}

TEST(ConvertPresetDataTest, SharedSettingsGoIntoEveryPresetInTheImportOrder)
{
    const JsonArray converted = Convert(R"({
        "aboutThisBook": true, "bookMentions": true, "animation": false, "cropMargin": true, "dps": true,
        "fit2Screen": true, "highlightMenu": true, "pageRefresh": 1, "pinyin": true,
        "popularHighlights": true, "glossa": true, "glossaLowConfidence": true, "virtualPanel": true,
        "contrast": 3.7, "glossaLang": "zh", "activePreset": "theme2",
        "presets": [
            {"presetDisplayName": "Night", "presetInternalName": "theme2", "boldIndex": 2, "fontSizeIndex": 5,
             "justificationIndex": 1, "lineSpacingIndex": 1, "marginIndex": 1, "orientationIndex": 1,
             "hasClock": true, "isShown": true, "readingProgressString": "PAGE_IN_BOOK",
             "fontLangMap": {"en": "Serif One", "zh": "Song"}},
            {"presetDisplayName": "Day", "presetInternalName": "theme3", "fontLangMap": {}}
        ]})");
    ASSERT_EQ(2, converted.Size());
    const JsonObject night = Entry(converted, 0);
    const std::vector<std::string> order{
        "about_this_book", "animation", "book_mentions", "contrast", "crop_margin", "double_page_spread",
        "fit_to_screen", "font_boldness_index", "font_size_index", "highlight_menu", "justification_mode",
        "line_spacing", "margin_mode", "name", "orientation_mode", "page_refresh", "pinyin",
        "popular_highlights", "preset_type", "reading_clock_shown", "reading_progress_mode", "virtual_panel",
        "visible", "glossa", "glossa_lang", "glossa_low_confidence", "font_family", "active"};
    EXPECT_EQ(order, night.Keys());
    EXPECT_EQ(R"({"about_this_book":true,"animation":false,"book_mentions":true,"contrast":3,)"
              R"("crop_margin":true,"double_page_spread":true,"fit_to_screen":true,"font_boldness_index":2,)"
              R"("font_size_index":5,"highlight_menu":true,"justification_mode":"JUSTIFIED",)"
              R"("line_spacing":"NORMAL","margin_mode":"NORMAL","name":"Night","orientation_mode":"LANDSCAPE",)"
              R"("page_refresh":false,"pinyin":true,"popular_highlights":true,"preset_type":"USER_DEFINED",)"
              R"("reading_clock_shown":true,"reading_progress_mode":"PAGE_NUMBER","virtual_panel":true,)"
              R"("visible":true,"glossa":true,"glossa_lang":"CHINESE","glossa_low_confidence":true,)"
              R"("font_family":[{"language":"en","name":"Serif One"},{"language":"zh","name":"Song"}],)"
              R"("active":true})",
              night.Serialize(false));

    // An empty font map gives no "font_family"; absent members read as
    // false, 0 or "", and the shared ones are the same in every preset.
    const JsonObject day = Entry(converted, 1);
    EXPECT_FALSE(day.Has("font_family"));
    EXPECT_EQ(0, day.Get("font_size_index").ToInteger());
    EXPECT_TRUE(day.Get("font_size_index").IsNumber());
    EXPECT_FALSE(day.Get("visible").ToBoolean());
    EXPECT_TRUE(day.Get("visible").IsBoolean());
    EXPECT_FALSE(day.Get("active").ToBoolean());
    EXPECT_TRUE(day.Get("active").IsBoolean());
    EXPECT_EQ(3, day.Get("contrast").ToInteger());
    EXPECT_TRUE(day.Get("crop_margin").ToBoolean());
}

TEST(ConvertPresetDataTest, FontLanguagesDifferingOnlyInCaseStayApart)
{
    const JsonObject entry = ConvertOne(R"("fontLangMap": {"EN": "Upper", "en": "Lower", "zh": 5})");
    EXPECT_EQ(R"([{"language":"EN","name":"Upper"},{"language":"en","name":"Lower"},{"language":"zh","name":""}])",
              entry.Get("font_family").Serialize(false));
}

TEST(ConvertPresetDataTest, TheActiveBuiltInIsMarkedOnlyOnItsVisibilityEntry)
{
    const JsonArray converted = Convert(R"({
        "activePreset": "large",
        "systemThemeVisibility": [
            {"presetInternalName": "standard", "isShown": true},
            {"presetInternalName": "large", "isShown": false},
            {"presetInternalName": "lowVision", "isShown": true}
        ],
        "presets": [
            {"presetInternalName": "custom"},
            {"presetInternalName": "large"},
            {"presetInternalName": "theme1"}
        ]})");
    ASSERT_EQ(6, converted.Size());
    EXPECT_EQ(R"({"visible":true,"preset_type":"STANDARD"})", Entry(converted, 0).Serialize(false));
    EXPECT_EQ(R"({"active":true,"visible":false,"preset_type":"LARGE"})", Entry(converted, 1).Serialize(false));
    EXPECT_EQ(R"({"visible":true,"preset_type":"LOW_VISION"})", Entry(converted, 2).Serialize(false));
    const std::vector<bool> active{false, true, false};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(active[static_cast<size_t>(i)], Entry(converted, 3 + i).Get("active").ToBoolean());
        EXPECT_TRUE(Entry(converted, 3 + i).Has("active"));
    }
}

TEST(ConvertPresetDataTest, NoPresetDataGivesNoEntries)
{
    for (const std::string text : {"{}", "[1, 2]", "not json", R"({"presets": {}, "systemThemeVisibility": 3})"}) {
        SCOPED_TRACE(text);
        const JsonArray converted = Convert(text);
        EXPECT_TRUE(converted.Valid());
        EXPECT_EQ(0, converted.Size());
    }
}

} // namespace
} // namespace presets
} // namespace psdk
