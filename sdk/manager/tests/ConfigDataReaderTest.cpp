#include "migration/ConfigDataReader.h"
#include "migration/MigrationDebugLog.h"

#include "LegacyPrefsWriter.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

std::vector<std::string> Ids(const std::vector<MigrationUser>& users)
{
    std::vector<std::string> ids;
    for (const MigrationUser& user : users) {
        ids.push_back(user.id + ":" + std::to_string(user.type));
    }
    return ids;
}

class ConfigDataReaderTest : public ::testing::Test {
protected:
    ConfigDataReaderTest() : prefs_(root_.path() + "/prefs/") { std::filesystem::create_directories(prefs_); }

    void Put(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(prefs_ + name).parent_path());
        std::ofstream file(prefs_ + name, std::ios::binary | std::ios::trunc);
        file << text;
    }

    TestRoot root_;
    std::string prefs_;
};

TEST_F(ConfigDataReaderTest, HouseholdUsersJoinOnceEachWithTheirRoles)
{
    Put("household.json", R"({"members":[
        {"directedId":"U1","householdRole":"ADULT"},
        {"directedId":"GUEST"},
        {"directedId":"K1","householdRole":"CHILD"},
        {"householdRole":"CHILD"},
        {"directedId":7},
        {"directedId":"U2","householdRole":2},
        {"directedId":"U1","householdRole":"CHILD"},
        "text"
    ]})");
    ConfigDataReader reader(prefs_);
    LibraryLog log;
    EXPECT_TRUE(reader.ReadUserData("U0", 3));
    const std::string printed = log.Take();
    EXPECT_EQ(Ids(reader.Users()), (std::vector<std::string>{"GUEST:3", "U1:1", "K1:2", "U2:1"}));
    EXPECT_TRUE(Contains(printed, "Adding user of type CHILD"));
    EXPECT_TRUE(Contains(printed, "Could not find direct_id for user"));
    EXPECT_TRUE(Contains(printed, "Number of users added 4"));

    ConfigDataReader primary(prefs_);
    EXPECT_TRUE(primary.ReadUserData("U1", 1));
    EXPECT_EQ(Ids(primary.Users()), (std::vector<std::string>{"GUEST:3", "U1:1", "K1:2", "U2:1"}));
}

TEST_F(ConfigDataReaderTest, HouseholdWithoutMembersListsGuestAndCurrentUser)
{
    for (const char* text : {"[{\"directedId\":\"U5\"}]", "{\"members\":{}}", "not json"}) {
        SCOPED_TRACE(text);
        Put("household.json", text);
        ConfigDataReader reader(prefs_);
        LibraryLog log;
        EXPECT_TRUE(reader.ReadUserData("U1", 2));
        EXPECT_TRUE(Contains(log.Take(), "Could not locate members array at " + prefs_ + "household.json."));
        EXPECT_EQ(Ids(reader.Users()), (std::vector<std::string>{"GUEST:3", "U1:2"}));
    }
    std::filesystem::remove(prefs_ + "household.json");
    ConfigDataReader reader(prefs_);
    LibraryLog log;
    EXPECT_TRUE(reader.ReadUserData("U1", 1));
    EXPECT_TRUE(Contains(log.Take(), "Could not read user profile data at " + prefs_ + "household.json."));
}

TEST_F(ConfigDataReaderTest, PresetFilesGiveRecordsInNameOrder)
{
    Put("preset/b.json", R"({"presetInternalName":"themeBlue","presetDisplayName":"Blue","orientationIndex":"1",
        "marginIndex":2,"hasClock":true,"isShown":false,"fontSizeIndex":4.7,
        "fontLangMap":{"en":"Bookerly","ja":5,"zh":"Song"},"ordinal":9,"readingProgressString":"x"})");
    Put("preset/a.json", R"({"presetInternalName":"large","boldIndex":1})");
    Put("preset/c.json", R"({"presetDisplayName":"no internal name"})");
    Put("preset/d.json", R"(["presetInternalName"])");
    std::filesystem::create_directories(prefs_ + "preset/e.dir");
    ConfigDataReader reader(prefs_);
    LibraryLog log;
    EXPECT_TRUE(reader.ReadPresetConfigs());
    const std::string printed = log.Take();

    ASSERT_EQ(reader.LegacyPresets().size(), 2u);
    const LegacyPresetConfig& large = reader.LegacyPresets()[0];
    EXPECT_EQ(large.internal_name, "large");
    EXPECT_EQ(large.preset_type, PresetType::BUILT_IN);
    EXPECT_EQ(large.built_in_type, BuiltInType::LARGE);
    EXPECT_EQ(large.bold_index, 1);
    EXPECT_EQ(large.margin_index, LegacyPresetConfig::kUnsetIndex);

    const LegacyPresetConfig& blue = reader.LegacyPresets()[1];
    EXPECT_EQ(blue.preset_type, PresetType::USER_DEFINED);
    EXPECT_EQ(blue.built_in_type, BuiltInType::INVALID);
    EXPECT_EQ(blue.display_name, "Blue");
    EXPECT_EQ(blue.orientation_index, LegacyPresetConfig::kUnsetIndex);
    EXPECT_EQ(blue.margin_index, 2);
    EXPECT_EQ(blue.has_clock, ToggleStatus::ON);
    EXPECT_EQ(blue.is_shown, ToggleStatus::OFF);
    EXPECT_EQ(blue.font_size_index, 4);
    EXPECT_EQ(blue.ordinal, 9);
    EXPECT_EQ(blue.reading_progress_text, "x");
    EXPECT_EQ(blue.font_by_language, (std::map<std::string, std::string>{{"en", "Bookerly"}, {"zh", "Song"}}));

    EXPECT_TRUE(Contains(printed, "Preset native type large, reading preset type: BUILT_IN, built in type: LARGE"));
    EXPECT_TRUE(Contains(printed, "Preset native type themeBlue, reading preset type: USER_DEFINED, built in type: INVALID"));
    EXPECT_TRUE(Contains(printed, "Ignoring preset file " + prefs_ + "preset/c.json, possibly corrupt."));
    EXPECT_TRUE(Contains(printed, "Ignoring preset file " + prefs_ + "preset/d.json, possibly corrupt."));
    EXPECT_TRUE(Contains(printed, "Unable to open file " + prefs_ + "preset/e.dir"));
    EXPECT_TRUE(Contains(printed, "Number of presets added 2"));
}

TEST_F(ConfigDataReaderTest, MissingOrWrongPresetFolderIsLogged)
{
    {
        ConfigDataReader reader(prefs_);
        LibraryLog log;
        EXPECT_TRUE(reader.ReadPresetConfigs());
        EXPECT_TRUE(Contains(log.Take(), "The preset directory does not exist " + prefs_ + "preset"));
    }
    Put("preset", "a file");
    ConfigDataReader reader(prefs_);
    LibraryLog log;
    EXPECT_TRUE(reader.ReadPresetConfigs());
    EXPECT_TRUE(Contains(log.Take(), "Could not open directory for presets at " + prefs_ + "preset"));
}

TEST_F(ConfigDataReaderTest, FloodedPresetFolderIsReadUpToItsCap)
{
    const int files = ConfigDataReader::kMaxPresetFiles + 5;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "preset/p%05d", i);
        Put(name, "{\"presetInternalName\":\"custom\",\"ordinal\":" + std::to_string(i) + "}");
    }
    ConfigDataReader reader(prefs_);
    LibraryLog log;
    EXPECT_TRUE(reader.ReadPresetConfigs());
    const std::string printed = log.Take();
    ASSERT_EQ(reader.LegacyPresets().size(), static_cast<std::size_t>(ConfigDataReader::kMaxPresetFiles));
    EXPECT_EQ(reader.LegacyPresets().front().ordinal, 0);
    EXPECT_EQ(reader.LegacyPresets().back().ordinal, ConfigDataReader::kMaxPresetFiles - 1);
    EXPECT_TRUE(Contains(printed, "Skipping 5 entries of the preset directory")) << printed.substr(0, 500);
}

TEST_F(ConfigDataReaderTest, AppPrefsFromTheFiveFiles)
{
    Put("household.json", R"({"members":[{"directedId":"U1"},{"directedId":"U2"}]})");
    Put("app_utilities.preferences", "START_ACTIONS=false\n");
    Put("book_mentions.preferences", "isEnabled=true\n");
    Put("com.zentro.ebook.booklet.reader/phls", "ENABLED=false\n");
    Put("language_layer.preferences", "isEnabled=true\n"
                                      "isEnabled_U1=false\n"
                                      "isEnabledX=false\n"
                                      "isEnabled_=false\n"
                                      "lowConfidenceEnabled_U1=TRUE\n"
                                      "pinyin.isEnabled_U2=true\n"
                                      "targetLang=de\n"
                                      "targetLang_U1=en\n"
                                      "other=1\n");
    Put("reader.permanent.state", "U9_highlightsMenu.preferences=true\n"
                                  "U2.highlightsMenu.preferences=false\n"
                                  "highlightsMenu.preferences=false\n"
                                  "xhighlightsMenu.preferences=true\n");
    ConfigDataReader reader(prefs_);
    ASSERT_TRUE(reader.ReadUserData("U1", 1));
    LibraryLog log;
    EXPECT_TRUE(reader.ReadAppPrefs());
    const std::string printed = log.Take();
    const AppPrefs& prefs = reader.ApplicationPrefs();

    EXPECT_EQ(prefs.about_this_book, ToggleStatus::OFF);
    EXPECT_EQ(prefs.book_mentions, ToggleStatus::ON);
    EXPECT_EQ(prefs.popular_highlights, ToggleStatus::OFF);
    EXPECT_TRUE(Contains(printed, "About_the_book setting is false"));
    EXPECT_TRUE(Contains(printed, "Book mentions setting is ON"));
    EXPECT_TRUE(Contains(printed, "Popular highlights setting is false"));

    EXPECT_EQ(prefs.GlossaEnabled("GUEST"), ToggleStatus::ON);
    EXPECT_EQ(prefs.GlossaEnabled("U1"), ToggleStatus::OFF);
    EXPECT_EQ(prefs.GlossaEnabled("U7"), ToggleStatus::ON);
    EXPECT_EQ(prefs.glossa_enabled.size(), 2u);
    EXPECT_EQ(prefs.MultiChoiceHintsEnabled("U1"), ToggleStatus::OFF);
    EXPECT_EQ(prefs.MultiChoiceHintsEnabled("U2"), ToggleStatus::INVALID);
    EXPECT_EQ(prefs.PinyinEnabled("U2"), ToggleStatus::ON);
    EXPECT_EQ(prefs.TargetLanguage("U1"), "en");
    EXPECT_EQ(prefs.TargetLanguage("U2"), "de");
    EXPECT_TRUE(Contains(printed, "Incorrect key extraction,original key: isEnabledX, actual key = isEnabled, user id = "));
    EXPECT_TRUE(Contains(printed, "Extracted key and user id: original key: isEnabled_U1, actual key = isEnabled, user id = U1"));

    // In key order "U2." comes before "U9_": U2's entry gives the guest's
    // value too; U9 is no user and "highlightsMenu.preferences" names none.
    EXPECT_EQ(prefs.highlight_menu_enabled,
              (std::map<std::string, bool>{{"GUEST", false}, {"U2", false}}));
    EXPECT_TRUE(Contains(printed, "Adding highlight menu option for user profile U2"));
}

TEST_F(ConfigDataReaderTest, SingleHighlightMenuEntryOfAStrangerSetsTheGuest)
{
    Put("reader.permanent.state", "U9_highlightsMenu.preferences=true\n");
    ConfigDataReader reader(prefs_);
    ASSERT_TRUE(reader.ReadUserData("U1", 1));
    LibraryLog log;
    EXPECT_TRUE(reader.ReadAppPrefs());
    const std::string printed = log.Take();
    EXPECT_EQ(reader.ApplicationPrefs().highlight_menu_enabled, (std::map<std::string, bool>{{"GUEST", true}}));
    EXPECT_EQ(reader.ApplicationPrefs().HighlightMenuEnabled("U9"), ToggleStatus::ON);
    EXPECT_TRUE(Contains(printed, "No language layer configs found"));
    EXPECT_TRUE(Contains(printed, "About_the_book setting is not found"));
    EXPECT_TRUE(Contains(printed, "Book_mentions setting is not found"));
    EXPECT_TRUE(Contains(printed, "Popular highlights enabled setting is not found"));
    EXPECT_TRUE(Contains(printed, "Unable to open file " + prefs_ + "app_utilities.preferences"));
}

TEST(ConfigDataReaderKeys, SplitUserKey)
{
    struct Case {
        const char* key;
        bool ok;
        const char* user;
    };
    const Case cases[] = {
        {"isEnabled", true, "GUEST"},  {"isEnabled_U1", true, "U1"}, {"isEnabled_a_b", true, "a_b"},
        {"isEnabledX", false, "kept"}, {"isEnabled_", false, "kept"},
    };
    for (const Case& c : cases) {
        std::string user = "kept";
        EXPECT_EQ(ConfigDataReader::SplitUserKey(c.key, "isEnabled", user), c.ok) << c.key;
        EXPECT_EQ(user, c.user) << c.key;
    }
}

TEST(ConfigDataReaderKeys, LegacyFileNameIsTheMd5OfTheUserId)
{
    EXPECT_EQ(ConfigDataReader::LegacyFileName("reader.pref", false, "abc"),
              "900150983cd24fb0d6963f7d28e17f72.reader.pref");
    EXPECT_EQ(ConfigDataReader::LegacyFileName("reader.glb", false, ""), "d41d8cd98f00b204e9800998ecf8427e.reader.glb");
    EXPECT_EQ(ConfigDataReader::LegacyFileName("reader.glb", true, "abc"), "reader.glb");
}

TEST(ConfigDataReaderKeys, DiffersFromDefaultsTable)
{
    struct Case {
        const char* name;
        std::function<void(AppPrefs&)> set;
        bool differs;
    };
    const std::vector<Case> cases = {
        {"nothing stored", [](AppPrefs&) {}, false},
        {"everything at its default",
         [](AppPrefs& p) {
             p.glossa_enabled["GUEST"] = false;
             p.multi_choice_hints_enabled["U1"] = true;
             p.pinyin_enabled["U1"] = false;
             p.highlight_menu_enabled["U1"] = true;
             p.target_language["U1"] = "en";
             p.popular_highlights = p.about_this_book = p.book_mentions = ToggleStatus::ON;
         },
         false},
        {"Glossa on for the guest", [](AppPrefs& p) { p.glossa_enabled["GUEST"] = true; }, true},
        {"Glossa on for another user", [](AppPrefs& p) { p.glossa_enabled["U2"] = true; }, false},
        {"hints off", [](AppPrefs& p) { p.multi_choice_hints_enabled["U1"] = false; }, true},
        {"pinyin on", [](AppPrefs& p) { p.pinyin_enabled["U1"] = true; }, true},
        {"highlight menu off", [](AppPrefs& p) { p.highlight_menu_enabled["GUEST"] = false; }, true},
        {"popular highlights off", [](AppPrefs& p) { p.popular_highlights = ToggleStatus::OFF; }, true},
        {"about this book off", [](AppPrefs& p) { p.about_this_book = ToggleStatus::OFF; }, true},
        {"book mentions off", [](AppPrefs& p) { p.book_mentions = ToggleStatus::OFF; }, true},
        {"guest reads German", [](AppPrefs& p) { p.target_language["GUEST"] = "de"; }, true},
        {"user reads English over the guest's German",
         [](AppPrefs& p) {
             p.target_language["GUEST"] = "de";
             p.target_language["U1"] = "en";
         },
         false},
    };
    for (const Case& c : cases) {
        AppPrefs prefs;
        c.set(prefs);
        EXPECT_EQ(prefs.DiffersFromDefaults("U1"), c.differs) << c.name;
    }
}

TEST_F(ConfigDataReaderTest, ReaderFilesPerUserAndDamagedOnesStoreNothing)
{
    Put("household.json", R"({"members":[{"directedId":"abc"},{"directedId":"bad"}]})");
    ReaderPrefs guestPrefs;
    guestPrefs.active_preset = "standard";
    LegacyPrefsWriter().FontPrefs(guestPrefs).WriteTo(prefs_ + "reader.pref");
    std::array<bool, 11> entries{};
    entries[0] = true;
    LegacyPrefsWriter().FixedLayoutDataV3(entries).TimerDataStore(true).WriteTo(prefs_ + "reader.glb");
    ReaderPrefs abcPrefs;
    abcPrefs.active_preset = "themeRed";
    LegacyPrefsWriter().FontPrefs(abcPrefs).WriteTo(prefs_ + ConfigDataReader::LegacyFileName("reader.pref", false, "abc"));
    // A record cut short, and a globals file with a wrong entry count.
    std::vector<std::uint8_t> cut = LegacyPrefsWriter().FontPrefs(abcPrefs).Bytes();
    cut.resize(cut.size() - 3);
    LegacyPrefsWriter().Raw(cut).WriteTo(prefs_ + ConfigDataReader::LegacyFileName("reader.pref", false, "bad"));
    LegacyPrefsWriter().FixedLayoutDataV3(entries, 3).WriteTo(
        prefs_ + ConfigDataReader::LegacyFileName("reader.glb", false, "bad"));

    ConfigDataReader reader(prefs_);
    ASSERT_TRUE(reader.ReadUserData("GUEST", 3));
    LibraryLog log;
    EXPECT_TRUE(reader.ReadReaderPrefsAndGlobals());
    const std::string printed = log.Take();

    ASSERT_EQ(reader.ReaderPrefsByUser().size(), 2u);
    EXPECT_EQ(reader.ReaderPrefsByUser().at("GUEST").active_preset, "standard");
    EXPECT_EQ(reader.ReaderPrefsByUser().at("abc").active_preset, "themeRed");
    ASSERT_EQ(reader.ReaderGlobalsByUser().size(), 1u);
    EXPECT_EQ(reader.ReaderGlobalsByUser().at("GUEST").animate, ToggleStatus::ON);
    EXPECT_EQ(reader.ReaderGlobalsByUser().at("GUEST").autocrop, ToggleStatus::OFF);

    const std::string badPrefs = prefs_ + ConfigDataReader::LegacyFileName("reader.pref", false, "bad");
    EXPECT_TRUE(Contains(printed, "Data read failure from reader prefs file " + badPrefs));
    EXPECT_TRUE(Contains(printed, "Data read failure from reader global file " + prefs_ +
                                      ConfigDataReader::LegacyFileName("reader.glb", false, "bad")));
    EXPECT_TRUE(Contains(printed, "Successfully read data from reader prefs file " + prefs_ +
                                      "reader.pref, active preset = standard"));
    EXPECT_TRUE(Contains(printed, "Successfully read data from reader global file " + prefs_ +
                                      "reader.glb, animate = ON, page refresh = OFF, dps = OFF, virtual panel = OFF, "
                                      "autocrop = OFF, show original = OFF"));
    EXPECT_TRUE(Contains(printed, "2 reader prefs files and 1 reader global files are migrated"));
}

TEST(MigrationDebugLogTest, AppendsStampedLinesAndCutsLongMessages)
{
    TestRoot root;
    const std::string folder = root.path() + "/var/local/java/prefs";
    // Without its folder the line is lost quietly.
    MigrationDebugLog("Tag", "lost %d", 1);
    std::filesystem::create_directories(folder);
    MigrationDebugLog("Tag", "value %d", 42);
    MigrationDebugLog("Long", "%s", std::string(1000, 'x').c_str());

    std::ifstream file(folder + "/MigrationDebug.log");
    std::string first;
    std::string second;
    ASSERT_TRUE(std::getline(file, first));
    ASSERT_TRUE(std::getline(file, second));
    EXPECT_TRUE(Contains(first, ":Tag: value 42")) << first;
    EXPECT_EQ(first.find("lost"), std::string::npos);
    EXPECT_TRUE(Contains(second, ":Long: " + std::string(255, 'x'))) << second;
    EXPECT_FALSE(Contains(second, std::string(256, 'x')));
    std::string more;
    EXPECT_FALSE(std::getline(file, more));
}

} // namespace
} // namespace presets
} // namespace psdk
