// The real bridge_cli binary over the real presets library, its stores in a
// temporary folder, read as a person or a script reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakehttp/ProgramRun.h"
#include "utils/json/JsonContainer.h"

namespace {

using utils::json::JsonContainer;

struct Ran {
    int status = -1; // exit status; -1 when it did not start or end normally
    std::vector<std::string> lines;
    std::string err;

    // The text after "<kind> " of each line of that kind.
    std::vector<std::string> of(const std::string& kind) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.compare(0, kind.size() + 1, kind + " ") == 0) {
                found.push_back(line.substr(kind.size() + 1));
            }
        }
        return found;
    }
};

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

class BridgeCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the library's metric records off the daemon's fixed port.
        ::setenv("PSDK_UNIT_TEST", "1", 1);
        std::string pattern = ::testing::TempDir() + "bridge-cli.XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
        cache = folder + "/var/local/wpp";
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!folder.empty()) {
            std::filesystem::remove_all(folder, ignored);
        }
    }

    // Runs the tool to its end, killed after `timeoutMs`; its output goes
    // through files in the folder.
    Ran run(const std::vector<std::string>& args, int timeoutMs = 60000)
    {
        const ProgramRun done = RunProgram(BRIDGE_CLI, args, folder, timeoutMs);
        Ran ran;
        ran.status = done.status;
        std::istringstream out(done.out);
        for (std::string line; std::getline(out, line);) {
            ran.lines.push_back(line);
        }
        ran.err = done.err;
        return ran;
    }

    std::vector<std::string> book(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args{"--cache", cache, "--context",
                                      std::string(BRIDGE_CLI_DATA_DIR) + "/book-open-reflowable.json"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string folder;
    std::string cache;
};

TEST_F(BridgeCliTest, ScreenFontSizeChangeReachesTheReaderCountedFromZero)
{
    const Ran first = run(book({"--no-call-log"}));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_GE(first.lines.size(), 2u) << first.err;
    EXPECT_EQ(first.lines[0].compare(0, 7, "report "), 0) << first.lines[0];
    ASSERT_EQ(first.of("init").size(), 1u);
    JsonContainer init = JsonContainer::parseJson(first.of("init")[0]);
    for (const char* key : {"config", "active", "enable"}) {
        EXPECT_TRUE(hasMember(init, key)) << key << " missing from " << init.toJson();
    }
    const long long shown = init["active"]["fontSize"].getValue<long long>();
    ASSERT_GE(shown, 1) << init.toJson();
    const long long wanted = shown > 1 ? shown - 1 : shown + 1;

    const Ran second = run(book({"--change", "FONT_SIZE=" + std::to_string(wanted)}));
    ASSERT_EQ(second.status, 0) << second.err;
    const auto reader = second.of("reader");
    ASSERT_EQ(reader.size(), 1u) << second.err;
    JsonContainer sent = JsonContainer::parseJson(reader[0]);
    ASSERT_EQ(sent.getType(), JsonContainer::ARRAY) << reader[0];
    bool found = false;
    for (unsigned int index = 0; index < sent.size(); ++index) {
        JsonContainer element = sent[index];
        if (hasMember(element, "fontSize")) {
            found = true;
            EXPECT_EQ(element["fontSize"]["index"].getValue<long long>(), wanted - 1) << reader[0];
        }
    }
    EXPECT_TRUE(found) << reader[0];
    // The library's calls are logged unless switched off.
    EXPECT_NE(second.err.find("ContextManager::SetPresetThemesEnabled(1)"), std::string::npos) << second.err;
    EXPECT_EQ(first.err.find("ContextManager::SetPresetThemesEnabled(1)"), std::string::npos) << first.err;
}

TEST_F(BridgeCliTest, MigrationResultIsPrinted)
{
    const std::string good = folder + "/migrate.json";
    std::ofstream(good) << R"({"highlightMenu": true, "popularHighlights": true, "aboutThisBook": true,
        "bookMentions": true, "virtualPanel": false, "dps": false, "animation": true, "pageRefresh": false,
        "fit2Screen": false, "cropMargin": false, "pinyin": false, "glossa": false, "glossaLowConfidence": false,
        "glossaLang": "en", "activePreset": "theme1",
        "presets": [{"fontSizeIndex": 3, "boldIndex": 1, "justificationIndex": 1, "lineSpacingIndex": 1,
          "marginIndex": 1, "orientationIndex": 0, "readingProgressString": "PAGE_IN_BOOK", "hasClock": true,
          "isShown": true, "presetInternalName": "theme1", "presetDisplayName": "Evening", "fontLangMap": {}}],
        "systemThemeVisibility": [{"presetInternalName": "large", "isShown": false}]})";
    const std::string bad = folder + "/bad.json";
    std::ofstream(bad) << R"({"presets": []})";

    const Ran accepted = run(book({"--migrate", good}));
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    // The activated theme's values reach the reader from the bridge's
    // worker, in no fixed order with the migration's line.
    EXPECT_EQ(accepted.of("migrate"), std::vector<std::string>{"true"});
    const Ran refused = run(book({"--migrate", bad}));
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(refused.of("migrate"), std::vector<std::string>{"false"});
}

TEST_F(BridgeCliTest, BadArgumentsAreNamedWithTheUsage)
{
    const std::string context = std::string(BRIDGE_CLI_DATA_DIR) + "/book-open-reflowable.json";
    const std::vector<std::string> book = {"--cache", cache, "--context", context};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), book.begin(), book.end());
        return more;
    };
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "bridge_cli: --cache and --context are required"},
        {{"--cache", cache}, "bridge_cli: --cache and --context are required"},
        {{"--context", context}, "bridge_cli: --cache and --context are required"},
        {{"--bogus-flag"}, "bridge_cli: unknown option --bogus-flag"},
        {{"-h", "x"}, "bridge_cli: unknown option -h"},
        {{"--cache", folder + "/elsewhere", "--context", context}, "does not end in /var/local/wpp"},
        {with({"--change", "FONT_SIZE"}), "bridge_cli: --change FONT_SIZE is not TYPE=VALUE"},
        {with({"--change", "NO_SUCH_SETTING=3"}), "bridge_cli: --change NO_SUCH_SETTING=3 is not TYPE=VALUE"},
        {with({"--change", "FONT_SIZE=big"}), "bridge_cli: --change FONT_SIZE=big is not TYPE=VALUE"},
        {with({"--reader-font-size", "4x"}), "bridge_cli: --reader-font-size 4x is not a number"},
        {with({"--reader-font-size", "99999999999"}), "bridge_cli: --reader-font-size 99999999999 is not a number"},
        {with({"--migrate"}), "bridge_cli: --migrate needs a value"},
        {with({"--verbose"}), "bridge_cli: unknown option --verbose"},
        {with({"--help"}), "bridge_cli: unknown option --help"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.first) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        const Ran ran = run(c.first);
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find(c.second + "\n"), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("usage: bridge_cli"), std::string::npos) << ran.err;
        EXPECT_TRUE(ran.lines.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(BridgeCliTest, HelpShowsTheUsage)
{
    for (const char* help : {"--help", "-h"}) {
        const Ran ran = run({help});
        EXPECT_EQ(ran.status, 0) << help;
        ASSERT_FALSE(ran.lines.empty()) << help;
        EXPECT_EQ(ran.lines[0].rfind("usage: bridge_cli --cache DIR --context FILE", 0), 0u) << ran.lines[0];
        EXPECT_EQ(ran.err, "") << help;
    }
}

TEST_F(BridgeCliTest, FailureIsNamed)
{
    const Ran ran = run({"--cache", cache, "--context", folder + "/missing.json"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("bridge_cli: cannot read " + folder + "/missing.json"), std::string::npos) << ran.err;
    EXPECT_TRUE(ran.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(cache)) << "a cache was made for a book that could not be read";
}

// Each file the tool would read is checked before anything is made: a
// refusal names the file and why, and leaves no cache folder and no output.
TEST_F(BridgeCliTest, AFileThatCannotBeUsedIsNamedBeforeAnythingIsMade)
{
    const std::string context = std::string(BRIDGE_CLI_DATA_DIR) + "/book-open-reflowable.json";
    const std::string notJson = folder + "/not-json.json";
    std::ofstream(notJson) << "garbage{";
    const std::string empty = folder + "/empty.json";
    std::ofstream(empty) << "";
    const std::string pipe = folder + "/pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string missing = folder + "/missing.json";
    const std::string underFile = notJson + "/book.json";

    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--context", missing}, "cannot read " + missing + ": No such file or directory"},
        {{"--context", folder}, "cannot read " + folder + ": Is a directory"},
        {{"--context", pipe}, "cannot read " + pipe + ": not a regular file"},
        {{"--context", underFile}, "cannot read " + underFile + ": Not a directory"},
        {{"--context", notJson}, notJson + " is not JSON"},
        {{"--context", empty}, empty + " is not JSON"},
        {{"--context", context, "--migrate", missing}, "cannot read " + missing + ": No such file or directory"},
        {{"--context", context, "--migrate", folder}, "cannot read " + folder + ": Is a directory"},
        {{"--context", context, "--migrate", pipe}, "cannot read " + pipe + ": not a regular file"},
        {{"--context", context, "--migrate", notJson}, notJson + " is not JSON"},
        {{"--context", context, "--migrate", empty}, empty + " is not JSON"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--cache", cache, "--no-call-log"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        SCOPED_TRACE(c.second);
        // A refusal comes at once; a tool that waits on the pipe is killed.
        const Ran ran = run(args, 15000);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "bridge_cli: " + c.second + "\n");
        EXPECT_TRUE(ran.lines.empty()) << ran.lines.size() << " lines, the first: " << ran.lines[0];
        EXPECT_FALSE(std::filesystem::exists(folder + "/var")) << "made for a run that could not finish";
        std::filesystem::remove_all(folder + "/var");
    }
}

TEST_F(BridgeCliTest, ChangeOfASettingWithoutDescriptorNamesTheSetting)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1=1", "bridge_cli: no descriptor for setting BRIGHTNESS (1)"},
        {"99=1", "bridge_cli: no descriptor for setting (99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Ran ran = run(book({"--no-call-log", "--change", c.first}));
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.err.find(c.second), std::string::npos) << ran.err;
    }
}

} // namespace
