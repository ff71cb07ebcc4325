#include "fonts/ReadingFontListConfigEink.h"

#include "FontTestSupport.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Config = ReadingFontListConfig;
using Properties = std::map<std::string, std::string>;

// The Devanagari word for Hindi, escaped as the properties file stores it.
const char kEscapedHindi[] = "\\u0939\\u093f\\u0928\\u094d\\u0926\\u0940";

class EinkFontFilesTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ResetProcessCaches(); }
    void TearDown() override { testing::ResetProcessCaches(); }

    std::string PropertiesPath() const { return root_.path() + kFontPropertiesPath; }
    std::string UserListPath() const { return root_.path() + kUserFontListPath; }

    static void SetModificationTime(const std::string& path, time_t seconds)
    {
        utimbuf times{seconds, seconds};
        ASSERT_EQ(0, ::utime(path.c_str(), &times));
    }

    TestRoot root_;
    ReadingFontListConfigEink eink_;
};

TEST_F(EinkFontFilesTest, PropertiesFileGivesDownloadableFontsOfItsLanguages)
{
    WriteFile(PropertiesPath(), std::string("languages=hi\nfonts.hi=a,b\nfont.a.display=") + kEscapedHindi +
                                    "\ndefault.hi=b\n");
    const FontListMap lists = eink_.DownloadableFontLists();
    ASSERT_EQ(1u, lists.size());
    const std::vector<FontInfo>& hi = lists.at("hi");
    ASSERT_EQ(2u, hi.size());
    EXPECT_EQ("a", hi[0].family_name);
    EXPECT_EQ("हिन्दी", hi[0].display_name);
    EXPECT_FALSE(hi[0].is_default);
    // The id covers the stored text, escapes and all.
    EXPECT_EQ(Config::FontIdForFamily(kEscapedHindi, FontType::DOWNLOADED), hi[0].font_id);
    EXPECT_EQ("b", hi[1].family_name);
    EXPECT_EQ("", hi[1].display_name);
    EXPECT_TRUE(hi[1].is_default);
    EXPECT_EQ(Config::FontIdForFamily("", FontType::DOWNLOADED), hi[1].font_id);
    for (const FontInfo& font : hi) {
        EXPECT_EQ(FontType::DOWNLOADED, font.font_type);
        EXPECT_TRUE(font.font_faces.empty());
        EXPECT_EQ("", font.bold_font_family);
        EXPECT_EQ("", font.resource_name);
        EXPECT_EQ("", font.bitmap_path);
    }
    // "hi" has no built-in e-paper list, so it keeps its own.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Families(eink_.ReadingFontLists(false), "hi"));
}

TEST_F(EinkFontFilesTest, PropertiesKeysMakeTheLists)
{
    struct Case {
        const char* name;
        Properties properties;
        std::map<std::string, std::vector<std::string>> families;
        std::vector<std::string> defaults; // families with is_default
    };
    const Case cases[] = {
        {"no default", {{"languages", "hi"}, {"fonts.hi", "a,b"}}, {{"hi", {"a", "b"}}}, {}},
        {"default not exact", {{"languages", "hi"}, {"fonts.hi", "a,b"}, {"default.hi", "B"}}, {{"hi", {"a", "b"}}}, {}},
        {"upper-case language",
         {{"languages", "HI"}, {"fonts.HI", "a"}, {"fonts.hi", "x"}, {"default.HI", "a"}},
         {{"hi", {"a"}}},
         {"a"}},
        {"first of two tokens for one key",
         {{"languages", "hi,HI"}, {"fonts.hi", "a"}, {"fonts.HI", "b"}},
         {{"hi", {"a"}}},
         {}},
        {"missing fonts key", {{"languages", "hi,mr"}, {"fonts.mr", "m"}}, {{"hi", {}}, {"mr", {"m"}}}, {}},
        {"empty token between commas", {{"languages", "hi,,mr,"}, {"fonts.", "e"}}, {{"hi", {}}, {"", {"e"}}, {"mr", {}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FontListMap lists = ReadingFontListConfigEink::DownloadableFontListsFromProperties(c.properties);
        std::map<std::string, std::vector<std::string>> families;
        std::vector<std::string> defaults;
        for (const auto& [language, fonts] : lists) {
            families[language] = Families(fonts);
            for (const FontInfo& font : fonts) {
                if (font.is_default) {
                    defaults.push_back(font.family_name);
                }
            }
        }
        EXPECT_EQ(c.families, families);
        EXPECT_EQ(c.defaults, defaults);
    }
}

TEST_F(EinkFontFilesTest, PropertiesWithoutLanguagesGiveNothing)
{
    LibraryLog log;
    EXPECT_TRUE(ReadingFontListConfigEink::DownloadableFontListsFromProperties({{"fonts.hi", "a"}}).empty());
    EXPECT_TRUE(Contains(log.Take(), "Downloadable font list file has no language key"));
}

TEST_F(EinkFontFilesTest, PropertiesLinesSplitAtTheirFirstEquals)
{
    struct Case {
        const char* line;
        Properties properties;
    };
    const Case cases[] = {
        {"a=b=c", {{"a", "b"}}},
        {"key", {}},
        {"key=", {}},
        {"", {}},
        {"key==x", {{"key", ""}}},
        {"=x", {{"", "x"}}},
        {"key=value\r", {{"key", "value\r"}}},
        {" key = value ", {{" key ", " value "}}},
    };
    for (const Case& c : cases) {
        Properties properties;
        ReadingFontListConfigEink::ParsePropertiesLine(c.line, properties);
        EXPECT_EQ(c.properties, properties) << c.line;
    }
    Properties properties;
    ReadingFontListConfigEink::ParsePropertiesLine("k=first", properties);
    ReadingFontListConfigEink::ParsePropertiesLine("k=second", properties);
    EXPECT_EQ((Properties{{"k", "first"}}), properties);
}

TEST_F(EinkFontFilesTest, ALineTooLongForTheBufferEndsTheRead)
{
    struct Case {
        std::size_t length;
        bool read_on;
    };
    const Case cases[] = {{255, true}, {256, false}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = root_.path() + "/props-" + std::to_string(c.length);
        const std::string long_line = "x=" + std::string(c.length - 2, 'y');
        WriteFile(path, "languages=hi\nfonts.hi=a\n" + long_line + "\ndefault.hi=a\nfonts.hi=b\n");
        const FontListMap lists = eink_.LoadDownloadableFontLists(path);
        ASSERT_EQ(1u, lists.at("hi").size());
        EXPECT_EQ(c.read_on, lists.at("hi")[0].is_default);
    }
    // A last line without "\n" counts.
    const std::string path = root_.path() + "/props-unterminated";
    WriteFile(path, "languages=hi\nfonts.hi=a\ndefault.hi=a");
    EXPECT_TRUE(eink_.LoadDownloadableFontLists(path).at("hi").at(0).is_default);
}

TEST_F(EinkFontFilesTest, PropertiesFileIsReadAgainOnlyWhenItsSecondChanges)
{
    const std::string path = PropertiesPath();
    WriteFile(path, "languages=hi\nfonts.hi=a\n");
    SetModificationTime(path, 1000000000);
    EXPECT_EQ((std::vector<std::string>{"a"}), Families(eink_.DownloadableFontLists(), "hi"));

    // New content within the same second: the cache answers.
    WriteFile(path, "languages=hi\nfonts.hi=b\n");
    SetModificationTime(path, 1000000000);
    EXPECT_EQ((std::vector<std::string>{"a"}), Families(eink_.DownloadableFontLists(), "hi"));
    // Another object of the class shares the cache.
    EXPECT_EQ((std::vector<std::string>{"a"}), Families(ReadingFontListConfigEink().DownloadableFontLists(), "hi"));

    SetModificationTime(path, 1000000001);
    EXPECT_EQ((std::vector<std::string>{"b"}), Families(eink_.DownloadableFontLists(), "hi"));

    ASSERT_EQ(0, std::remove(path.c_str()));
    for (int call = 0; call < 2; ++call) {
        LibraryLog log;
        EXPECT_TRUE(eink_.DownloadableFontLists().empty());
        EXPECT_TRUE(Contains(log.Take(), "Downloadable font list file not available at path \"" + path + "\""));
    }
    // Back with the same second: the emptied cache is not what answers.
    WriteFile(path, "languages=hi\nfonts.hi=c\n");
    SetModificationTime(path, 1000000002);
    EXPECT_EQ((std::vector<std::string>{"c"}), Families(eink_.DownloadableFontLists(), "hi"));
}

const char kTwoFamilies[] = R"({"families": [
  {"languages": ["latin"], "hash": "11", "family_name": "one"},
  {"languages": ["ja"], "hash": "12", "family_name": "two"}
]})";

TEST_F(EinkFontFilesTest, UserFontListIsReadOnceUnlessReloaded)
{
    WriteFile(UserListPath(), R"({"families": [{"languages": ["latin"], "hash": "1", "family_name": "first"}]})");
    EXPECT_EQ((std::vector<std::string>{"first"}), Families(eink_.UserFontLists(false), "latin"));
    WriteFile(UserListPath(), R"({"families": [{"languages": ["latin"], "hash": "2", "family_name": "second"}]})");
    EXPECT_EQ((std::vector<std::string>{"first"}), Families(eink_.UserFontLists(false), "latin"));
    EXPECT_EQ((std::vector<std::string>{"first"}), Families(ReadingFontListConfigEink().UserFontLists(false), "latin"));
    EXPECT_EQ((std::vector<std::string>{"second"}), Families(eink_.UserFontLists(true), "latin"));
    EXPECT_EQ((std::vector<std::string>{"second"}), Families(eink_.UserFontLists(false), "latin"));
}

TEST_F(EinkFontFilesTest, MissingUserFontListEmptiesTheCacheAndIsLookedForAgain)
{
    WriteFile(UserListPath(), kTwoFamilies);
    EXPECT_EQ(2u, eink_.UserFontLists(false).size());
    ASSERT_EQ(0, std::remove(UserListPath().c_str()));
    {
        LibraryLog log;
        EXPECT_TRUE(eink_.UserFontLists(true).empty());
        EXPECT_TRUE(Contains(log.Take(), "User font list file does not exist"));
    }
    WriteFile(UserListPath(), kTwoFamilies);
    EXPECT_EQ(2u, eink_.UserFontLists(false).size()); // no reload needed
}

TEST_F(EinkFontFilesTest, UserFontFamiliesBecomeSideloadedFonts)
{
    WriteFile(UserListPath(), R"({"Families": [
      {"languages": ["en", "latin", "en"], "hash": "-42", "display_name": "Mine", "family_name": "mine",
       "bold_font_family": "mine bold", "bitmap_path": "/img/mine.png", "bitmap_path_aa_menu": "/img/mine-menu.png",
       "is_default": true, "font_size": "12.5",
       "fonts": [{"hash": "7", "weight": "700", "slant": "italic", "path": "/fonts/mine-bi.ttf"}, 3,
                 {"path": "/fonts/mine.ttf", "weight": "4294967297"}]},
      {"languages": ["ja"], "hash": 5, "family_name": "number hash"}
    ]})");
    const FontListMap lists = eink_.UserFontLists(false);
    ASSERT_EQ(2u, lists.at("en").size()); // listed twice under "en"
    ASSERT_EQ(1u, lists.at("latin").size());
    const FontInfo& mine = lists.at("latin")[0];
    EXPECT_EQ(-42, mine.font_id);
    EXPECT_EQ(mine.font_id, lists.at("en")[0].font_id);
    EXPECT_EQ("Mine", mine.display_name);
    EXPECT_EQ("mine", mine.family_name);
    EXPECT_EQ("mine bold", mine.bold_font_family);
    EXPECT_EQ("/img/mine.png", mine.bitmap_path);
    EXPECT_EQ("/img/mine-menu.png", mine.bitmap_path_aa_menu);
    EXPECT_TRUE(mine.is_default);
    EXPECT_EQ("", mine.resource_name);
    EXPECT_EQ(FontType::SIDELOADED, mine.font_type);
    ASSERT_EQ(2u, mine.font_faces.size());
    EXPECT_EQ(7, mine.font_faces[0].hash);
    EXPECT_EQ(700, mine.font_faces[0].weight);
    EXPECT_EQ("italic", mine.font_faces[0].slant);
    EXPECT_EQ("/fonts/mine-bi.ttf", mine.font_faces[0].path);
    EXPECT_FLOAT_EQ(12.5f, mine.font_faces[0].font_size);
    EXPECT_EQ(0, mine.font_faces[1].hash);
    EXPECT_EQ(1, mine.font_faces[1].weight); // the low 32 bits
    EXPECT_EQ("", mine.font_faces[1].slant);
    EXPECT_FLOAT_EQ(12.5f, mine.font_faces[1].font_size);
    // A JSON number is no text: the id reads as 0.
    EXPECT_EQ(0, lists.at("ja").at(0).font_id);
}

TEST_F(EinkFontFilesTest, FamilyWithoutLanguagesIsSkipped)
{
    LibraryLog log;
    const FontListMap lists = ReadingFontListConfigEink::ParseUserFontList(R"({"families": [
      {"hash": "1", "family_name": "none"},
      {"languages": [], "family_name": "empty"},
      {"languages": "latin", "family_name": "not an array"},
      {"languages": ["latin"], "hash": "2", "family_name": "kept"}
    ]})");
    EXPECT_EQ((std::vector<std::string>{"kept"}), Families(lists, "latin"));
    EXPECT_EQ(1u, lists.size());
    EXPECT_TRUE(Contains(log.Take(), "User font list has no languages key"));
}

TEST_F(EinkFontFilesTest, FamilyWithABadNumberIsSkippedAndTheRestCached)
{
    const char* bad_members[] = {
        R"("hash": "abc")",
        R"("hash": "99999999999999999999")",
        R"("font_size": "MB")",
        R"("font_size": "1e99")",
        R"("fonts": [{"weight": "heavy"}])",
        R"("fonts": [{"hash": "-99999999999999999999"}])",
    };
    for (const char* bad : bad_members) {
        SCOPED_TRACE(bad);
        testing::ResetProcessCaches();
        WriteFile(UserListPath(), std::string(R"({"families": [{"languages": ["latin"], "family_name": "bad", )") +
                                      bad + R"(}, {"languages": ["latin"], "hash": "3", "family_name": "good"}]})");
        LibraryLog log;
        EXPECT_EQ((std::vector<std::string>{"good"}), Families(eink_.UserFontLists(false), "latin"));
        EXPECT_TRUE(Contains(log.Take(), "User font list family has an invalid number, skipped"));
        // Cached: the file is not read again.
        ASSERT_EQ(0, std::remove(UserListPath().c_str()));
        EXPECT_EQ((std::vector<std::string>{"good"}), Families(eink_.UserFontLists(false), "latin"));
    }
}

TEST_F(EinkFontFilesTest, UnusableUserFontListTextsGiveNoFonts)
{
    struct Case {
        const char* text;
        const char* log; // "" for none
    };
    const Case cases[] = {
        {"", "User font list file content is empty"},
        {"not json", ""},
        {R"({"families": {}})", ""},
        {R"({"fonts": []})", ""},
        {R"({"families": []} trailing)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LibraryLog log;
        EXPECT_TRUE(ReadingFontListConfigEink::ParseUserFontList(c.text).empty());
        const std::string printed = log.Take();
        if (*c.log != '\0') {
            EXPECT_TRUE(Contains(printed, c.log)) << printed;
        } else {
            EXPECT_FALSE(Contains(printed, "ReadingFontListConfigEink")) << printed;
        }
    }
}

TEST_F(EinkFontFilesTest, UserFontListOverOneMebibyteIsNotRead)
{
    const std::string family = R"({"families": [{"languages": ["latin"], "hash": "5", "family_name": "big"}]})";
    // Exactly 1 MiB is still read.
    WriteFile(UserListPath(), family + std::string(1024 * 1024 - family.size(), ' '));
    EXPECT_EQ((std::vector<std::string>{"big"}), Families(eink_.UserFontLists(true), "latin"));

    WriteFile(UserListPath(), kTwoFamilies + std::string(1024 * 1024, ' '));
    LibraryLog log;
    // Handled as a failed read: the fonts read before stay.
    EXPECT_EQ((std::vector<std::string>{"big"}), Families(eink_.UserFontLists(true), "latin"));
    EXPECT_TRUE(Contains(log.Take(), "User font list file too large"));
}

// A font file that is not a plain file of a sensible size is not read: the
// fonts known so far stay and a level-2 line names the path. A pipe must
// never leave the reader waiting for a writer.
TEST_F(EinkFontFilesTest, OnlyRegularFontFilesOfAtMostOneMebibyteAreRead)
{
    struct Case {
        const char* name;
        bool properties; // else the user font list
        bool pipe;       // else a file over 1 MiB
        const char* log;
    };
    const Case cases[] = {
        {"pipe at the properties path", true, true, "is not a regular file"},
        {"pipe at the user font list path", false, true, "is not a regular file"},
        {"properties file over 1 MiB", true, false, "is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ResetProcessCaches();
        const std::string path = c.properties ? PropertiesPath() : UserListPath();
        auto load = [this, &c] {
            return c.properties ? Families(eink_.DownloadableFontLists(), "hi")
                                : Families(eink_.UserFontLists(true), "latin");
        };
        WriteFile(path, c.properties ? "languages=hi\nfonts.hi=a\n"
                                     : R"({"families": [{"languages": ["latin"], "hash": "1", "family_name": "a"}]})");
        SetModificationTime(path, 1000);
        ASSERT_EQ((std::vector<std::string>{"a"}), load());
        ASSERT_EQ(0, std::remove(path.c_str()));
        if (c.pipe) {
            ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
        } else {
            WriteFile(path, "languages=hi\nfonts.hi=b\n" + std::string(1024 * 1024, '\n'));
        }

        LibraryLog log;
        std::future<std::vector<std::string>> loaded = std::async(std::launch::async, load);
        if (loaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on the font file after 30 s";
            // Lets a reader stuck in opening the pipe go, so the test ends.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        EXPECT_EQ((std::vector<std::string>{"a"}), loaded.get());
        const std::string printed = log.Take();
        EXPECT_TRUE(Contains(printed, c.log)) << printed;
        EXPECT_TRUE(Contains(printed, path)) << printed;
        std::remove(path.c_str());
    }
}

} // namespace
} // namespace presets
} // namespace psdk
