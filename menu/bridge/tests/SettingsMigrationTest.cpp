// The reader's earlier settings turned into the presets library's migration
// document, against doubles of the library.
#include "aaMenuApp/AaMenuBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeHosts.h"
#include "LibraryDoubles.h"
#include "LogCapture.h"
#include "aaMenuApp/SdkFactories.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::NullCallbacks;
using aaMenuApp::testing::MockContextManager;
using aaMenuApp::testing::MockReadingPresetsManager;
using utils::json::JsonContainer;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::StrictMock;

// Two reader presets (the first active) and two system themes.
const char kRequest[] = R"({
  "highlightMenu": true, "popularHighlights": false, "aboutThisBook": true, "bookMentions": false,
  "virtualPanel": true, "dps": false, "animation": true, "pageRefresh": false, "fit2Screen": true,
  "cropMargin": false, "pinyin": true, "glossa": false, "glossaLowConfidence": true, "glossaLang": "zh",
  "activePreset": "theme1",
  "presets": [
    {"fontSizeIndex": 4, "boldIndex": 2, "justificationIndex": 0, "lineSpacingIndex": 0, "marginIndex": 0,
     "orientationIndex": 1, "readingProgressString": "TIME_LEFT_IN_CHAPTER", "hasClock": true, "isShown": true,
     "presetInternalName": "theme1", "presetDisplayName": "Evening",
     "fontLangMap": {"en": "Serif Book", "zh": "Song Light", "ja": "Mincho"}},
    {"fontSizeIndex": 7, "boldIndex": 0, "justificationIndex": 1, "lineSpacingIndex": 2, "marginIndex": 2,
     "orientationIndex": 0, "readingProgressString": "PAGE_IN_BOOK", "hasClock": false, "isShown": false,
     "presetInternalName": "theme2", "presetDisplayName": "Large print", "fontLangMap": {}}
  ],
  "systemThemeVisibility": [
    {"presetInternalName": "compact", "isShown": false},
    {"presetInternalName": "lowVision", "isShown": true}
  ],
  "ignoredByTheMenu": [1, 2]
})";

const char kGolden[] = R"([
  {"font_size_index": 4, "font_boldness_index": 2, "justification_mode": "NOT_JUSTIFIED", "line_spacing": "NARROW",
   "margin_mode": "WIDE", "reading_progress_mode": "TIME_LEFT_IN_CHAPTER", "orientation_mode": "LANDSCAPE",
   "reading_clock_shown": true, "visible": true, "preset_type": "USER_DEFINED", "name": "Evening",
   "fit_to_screen": true, "crop_margin": false, "page_refresh": false, "double_page_spread": false,
   "animation": true, "virtual_panel": true, "glossa": false, "glossa_lang": "CHINESE",
   "glossa_low_confidence": true, "pinyin": true, "highlight_menu": true, "popular_highlights": false,
   "about_this_book": true, "book_mentions": false, "active": true,
   "font_family": [{"language": "ja", "name": "Mincho"}, {"language": "en", "name": "Serif Book"},
                   {"language": "zh", "name": "Song Light"}]},
  {"font_size_index": 7, "font_boldness_index": 0, "justification_mode": "JUSTIFIED", "line_spacing": "WIDE",
   "margin_mode": "NARROW", "reading_progress_mode": "PAGE_NUMBER", "orientation_mode": "PORTRAIT",
   "reading_clock_shown": false, "visible": false, "preset_type": "USER_DEFINED", "name": "Large print",
   "fit_to_screen": true, "crop_margin": false, "page_refresh": false, "double_page_spread": false,
   "animation": true, "virtual_panel": true, "glossa": false, "glossa_lang": "CHINESE",
   "glossa_low_confidence": true, "pinyin": true, "highlight_menu": true, "popular_highlights": false,
   "about_this_book": true, "book_mentions": false, "active": false, "font_family": []},
  {"preset_type": "COMPACT", "visible": false, "active": false},
  {"preset_type": "LOW_VISION", "visible": true, "active": false}
])";

bool hasMember(JsonContainer& object, const std::string& key)
{
    if (object.getType() != JsonContainer::OBJECT) {
        return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (*it == key) {
            return true;
        }
    }
    return false;
}

// Compact text of a migration document in which each "font_family" is
// sorted, since its order is not defined.
std::string canonical(const std::string& text)
{
    JsonContainer document = JsonContainer::parseJson(text);
    if (document.getType() != JsonContainer::ARRAY) {
        return document.toJson();
    }
    for (unsigned int index = 0; index < document.size(); ++index) {
        JsonContainer entry = document[index];
        if (!hasMember(entry, "font_family")) {
            continue;
        }
        JsonContainer family = entry["font_family"];
        std::multiset<std::string> elements;
        for (unsigned int font = 0; font < family.size(); ++font) {
            elements.insert(family[font].toJson());
        }
        JsonContainer sorted = JsonContainer::createJsonArray();
        for (const auto& element : elements) {
            sorted.insert(JsonContainer::parseJson(element));
        }
        entry.insert("font_family", std::move(sorted));
    }
    return document.toJson();
}

// A bridge over doubles: the factories are strict, so any touch of the
// library that a test did not expect fails it.
class MigrationTest : public ::testing::Test, protected menutest::StrictFactories {
protected:
    MigrationTest()
    {
        bridge = std::make_shared<AaMenuBridge>(&callbacks);
    }
    ~MigrationTest() override
    {
        bridge.reset();
        aaMenuApp::testing::resetHostHooks();
    }

    // The library opened for the migration, its document kept in `migrated`.
    void expectHandOver()
    {
        EXPECT_CALL(create, Call(_, _, _)).WillOnce(Return(contexts));
        EXPECT_CALL(createManager, Call(_)).WillOnce(Return(manager));
        EXPECT_CALL(*manager, MigratePresets(_)).WillOnce(SaveArg<0>(&migrated));
    }

    // kRequest with one member replaced; `preset` selects the element of
    // "presets" (-1: the request itself).
    static JsonContainer requestWith(const std::string& key, const std::string& value, int preset = -1)
    {
        JsonContainer request = JsonContainer::parseJson(kRequest);
        if (preset < 0) {
            request.insert(key, JsonContainer::parseJson(value));
        } else {
            // A handle on the element that shares the request (a copy would
            // not).
            JsonContainer element = request["presets"][static_cast<unsigned int>(preset)];
            element.insert(key, JsonContainer::parseJson(value));
        }
        return request;
    }

    std::vector<std::string> bridgeLines() const { return log.messagesOf("AaMenuBridge"); }

    LogCapture log;
    NullCallbacks callbacks;

    std::shared_ptr<NiceMock<MockContextManager>> contexts = std::make_shared<NiceMock<MockContextManager>>();
    std::shared_ptr<StrictMock<MockReadingPresetsManager>> manager =
        std::make_shared<StrictMock<MockReadingPresetsManager>>();
    std::shared_ptr<AaMenuBridge> bridge;
    std::string migrated;
};

TEST_F(MigrationTest, GoldenDocumentIsHandedOverAndLogged)
{
    expectHandOver();
    ASSERT_TRUE(bridge->migrateSettings(JsonContainer::parseJson(kRequest)));

    EXPECT_EQ(canonical(kGolden), canonical(migrated));
    // A bare array: the library supplies the rest of the document itself.
    EXPECT_EQ(JsonContainer::parseJson(migrated).getType(), JsonContainer::ARRAY);
    const auto lines = log.linesOf("AaMenuBridge");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, "CRITICAL");
    EXPECT_EQ(lines[0].level, 10);
    EXPECT_EQ(lines[0].message, "migrateSettings output json : " + migrated);
}

TEST_F(MigrationTest, Conversions)
{
    struct Case {
        int preset; // -1: a member of the request itself
        const char* key;
        const char* value;
        const char* output;
        const char* expected;
    };
    const Case cases[] = {
        {0, "lineSpacingIndex", "1", "line_spacing", R"("NORMAL")"},
        {0, "lineSpacingIndex", "-1", "line_spacing", R"("INVALID")"},
        {0, "lineSpacingIndex", "3", "line_spacing", R"("INVALID")"},
        {0, "marginIndex", "1", "margin_mode", R"("NORMAL")"},
        {0, "marginIndex", "-1", "margin_mode", R"("INVALID")"},
        {0, "marginIndex", "3", "margin_mode", R"("INVALID")"},
        {0, "orientationIndex", "2", "orientation_mode", R"("INVALID")"},
        {0, "orientationIndex", "-1", "orientation_mode", R"("INVALID")"},
        {0, "justificationIndex", "-1", "justification_mode", R"("JUSTIFIED")"},
        {0, "readingProgressString", R"("LOCATION_IN_BOOK")", "reading_progress_mode", R"("LOCATION")"},
        {0, "readingProgressString", R"("TIME_LEFT_IN_BOOK")", "reading_progress_mode", R"("TIME_LEFT")"},
        {0, "readingProgressString", R"("NONE")", "reading_progress_mode", R"("NONE")"},
        {0, "readingProgressString", R"("location_in_book")", "reading_progress_mode", R"("INVALID")"},
        {-1, "glossaLang", R"("en")", "glossa_lang", R"("ENGLISH")"},
        {-1, "glossaLang", R"("EN")", "glossa_lang", R"("INVALID")"},
        {0, "presetInternalName", R"("theme12")", "preset_type", R"("USER_DEFINED")"},
        {0, "presetInternalName", R"("Theme12")", "preset_type", R"("INVALID")"},
        {0, "presetInternalName", R"("them")", "preset_type", R"("INVALID")"},
        {0, "presetInternalName", R"("")", "preset_type", R"("INVALID")"},
        {0, "presetInternalName", R"("custom")", "preset_type", R"("CUSTOM")"},
        {0, "presetInternalName", R"("standard")", "preset_type", R"("STANDARD")"},
        {0, "presetInternalName", R"("large")", "preset_type", R"("LARGE")"},
        {0, "presetInternalName", R"("lowVision")", "preset_type", R"("LOW_VISION")"},
        {0, "presetInternalName", R"("lowvision")", "preset_type", R"("INVALID")"},
    };
    EXPECT_CALL(create, Call(_, _, _)).WillOnce(Return(contexts));
    EXPECT_CALL(createManager, Call(_)).WillOnce(Return(manager));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        EXPECT_CALL(*manager, MigratePresets(_)).WillOnce(SaveArg<0>(&migrated));
        ASSERT_TRUE(bridge->migrateSettings(requestWith(c.key, c.value, c.preset)));
        JsonContainer document = JsonContainer::parseJson(migrated);
        EXPECT_EQ(document[0u][c.output].toJson(), c.expected);
    }
}

TEST_F(MigrationTest, FallbackEntryWhenNothingIsActive)
{
    expectHandOver();
    JsonContainer request = requestWith("presets", "[]");
    request.insert("systemThemeVisibility", JsonContainer::parseJson("[]"));
    request.insert("activePreset", std::string("standard"));
    ASSERT_TRUE(bridge->migrateSettings(std::move(request)));
    EXPECT_EQ(canonical(R"([{"active": true, "preset_type": "STANDARD"}])"), canonical(migrated));
}

TEST_F(MigrationTest, ActiveNameMissingFromBothListsAddsTheFallbackLast)
{
    expectHandOver();
    ASSERT_TRUE(bridge->migrateSettings(requestWith("activePreset", R"("large")")));
    JsonContainer document = JsonContainer::parseJson(migrated);
    ASSERT_EQ(document.size(), 5u);
    EXPECT_EQ(canonical(R"({"active": true, "preset_type": "LARGE"})"), document[4u].toJson());
    for (unsigned int index = 0; index < 4; ++index) {
        EXPECT_FALSE(document[index]["active"].getValue<bool>());
    }
}

TEST_F(MigrationTest, NameInBothListsGivesTwoActiveEntries)
{
    expectHandOver();
    JsonContainer request = requestWith("presetInternalName", R"("compact")", 1);
    request.insert("activePreset", std::string("compact"));
    ASSERT_TRUE(bridge->migrateSettings(std::move(request)));
    JsonContainer document = JsonContainer::parseJson(migrated);
    ASSERT_EQ(document.size(), 4u);
    const bool expected[] = {false, true, true, false};
    for (unsigned int index = 0; index < 4; ++index) {
        EXPECT_EQ(document[index]["active"].getValue<bool>(), expected[index]) << index;
    }
    EXPECT_EQ(document[1u]["preset_type"].toJson(), R"("COMPACT")");
    EXPECT_EQ(document[2u]["preset_type"].toJson(), R"("COMPACT")");
}

// The strict factories fail the test if the library is touched.
TEST_F(MigrationTest, UnreadableRequestLeavesTheLibraryAlone)
{
    const JsonContainer noBold = requestWith("presets", R"([{"fontSizeIndex": 4, "justificationIndex": 0,
        "lineSpacingIndex": 0, "marginIndex": 0, "orientationIndex": 1, "readingProgressString": "NONE",
        "hasClock": true, "isShown": true, "presetInternalName": "theme1", "presetDisplayName": "Evening",
        "fontLangMap": {}}])");
    struct Case {
        const char* name;
        JsonContainer request;
    };
    const Case cases[] = {
        {"a preset without boldIndex", noBold},
        {"presets as an object", requestWith("presets", R"({"fontSizeIndex": 4})")},
        {"presets as text", requestWith("presets", R"("")")},
        {"a toggle given as an object", requestWith("dps", "{}")},
        {"a missing glossaLang", requestWith("glossaLang", "null")},
        {"a theme element that is a number", requestWith("systemThemeVisibility", "[3]")},
        {"a request that is an array", JsonContainer::parseJson("[1, 2]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_FALSE(bridge->migrateSettings(c.request));
        const auto lines = log.linesOf("AaMenuBridge");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, "ERROR");
        EXPECT_EQ(lines[0].level, 10);
        EXPECT_THAT(lines[0].message, ::testing::StartsWith("Data migration from Java to SDK failed: "));
        EXPECT_GT(lines[0].message.size(), std::string("Data migration from Java to SDK failed: ").size());
    }
}

TEST_F(MigrationTest, NullRequestIsRefusedSilently)
{
    EXPECT_FALSE(bridge->migrateSettings(JsonContainer()));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MigrationTest, FailedHandOverIsAFailureLoggedAfterTheDocument)
{
    EXPECT_CALL(create, Call(_, _, _)).WillOnce(Return(contexts));
    EXPECT_CALL(createManager, Call(_)).WillOnce(Return(manager));
    EXPECT_CALL(*manager, MigratePresets(_)).WillOnce(::testing::Throw(std::runtime_error("store is locked")));

    EXPECT_FALSE(bridge->migrateSettings(JsonContainer::parseJson(kRequest)));
    const auto lines = log.linesOf("AaMenuBridge");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0].message, ::testing::StartsWith("migrateSettings output json : ["));
    EXPECT_EQ(lines[1].severity, "ERROR");
    EXPECT_EQ(lines[1].level, 10);
    // The guarded call turns the library's failure into a plain exception,
    // after its own line names the cause.
    EXPECT_EQ(lines[1].message, "Data migration from Java to SDK failed: std::exception");
    EXPECT_THAT(log.messagesOf("ObjectWrapper").back(), HasSubstr("store is locked"));
}

} // namespace
