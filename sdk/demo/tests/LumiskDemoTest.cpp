// lumisk-demo against the metrics daemon stand-in on the daemon's own port,
// as the library finds it on the device.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakehttp/ProgramRun.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include "fakehttp/FakeProgram.h"

namespace {

// What one run of lumisk-demo printed and how it ended.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs lumisk-demo with `args` to its end; its output goes through a
// temporary folder of its own.
Ran RunDemo(const std::vector<std::string>& args)
{
    TempFolder folder;
    const ProgramRun run = RunProgram(LUMISK_DEMO, args, folder.path());
    return Ran{run.status, run.out, run.err};
}

// fake-metricsd on the daemon's own port, recording into `record`.
class Daemon {
public:
    explicit Daemon(const std::string& record)
        : program_({FAKE_METRICSD, "--record", record, "--port", "7668"})
    {
    }
    bool listening() const { return program_.port() == 7668; }

private:
    fakehttp::FakeProgram program_;
};

std::vector<std::string> RecordNames(const std::string& path)
{
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    const std::string key = "schemaName=";
    while (std::getline(in, line)) {
        const size_t at = line.find(key);
        if (at != std::string::npos) {
            const size_t from = at + key.size();
            names.push_back(line.substr(from, line.find('&', from) - from));
        }
    }
    return names;
}

TEST(LumiskDemoTest, AFontSizeChangeMakesTheCustomPresetAndTwoMetricRecords)
{
    std::string pattern = ::testing::TempDir() + "lumisk-demo.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    const std::string root = pattern;
    const std::string cache = root + "/var/local/wpp";
    const std::string record = root + "/records.txt";
    {
        Daemon daemon(record);
        ASSERT_TRUE(daemon.listening()) << "fake-metricsd did not listen on 7668";

        const Ran set = RunDemo({"--cache", cache, "set", "FONT_SIZE", "6"});
        EXPECT_EQ(0, set.status) << set.out;
        EXPECT_NE(std::string::npos, set.out.find("set FONT_SIZE 6 on the active preset: accepted")) << set.out;
        EXPECT_NE(std::string::npos, set.out.find("settings changed: FONT_SIZE")) << set.out;

        // The reply comes after the daemon wrote its line, and the demo has
        // ended: both records are in the file.
        EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_font_sizing", "pagora_aa_settings_themes"}),
                  RecordNames(record));

        const Ran list = RunDemo({"--cache", cache, "list"});
        EXPECT_EQ(0, list.status) << list.out;
        const size_t custom = list.out.find("Custom");
        ASSERT_NE(std::string::npos, custom) << list.out;
        EXPECT_NE(std::string::npos, list.out.find("active", custom)) << list.out;
        EXPECT_LT(custom, list.out.find("Compact")) << list.out;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(cache + "/psdk-presets.db"));

    const Ran refused = RunDemo({"--cache", root + "/elsewhere", "list"});
    EXPECT_EQ(2, refused.status);
    std::filesystem::remove_all(root);
}

// The preset list's line of `name`, empty when it is not listed.
std::string ListLine(const std::string& out, const std::string& name)
{
    const size_t at = out.find("  " + name + " ");
    if (at == std::string::npos) {
        return "";
    }
    const size_t begin = out.rfind('\n', at) + 1;
    return out.substr(begin, out.find('\n', at) - begin);
}

TEST(LumiskDemoTest, SaveSwitchToAnotherUserAndBackThenReset)
{
    std::string pattern = ::testing::TempDir() + "lumisk-demo.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    const std::string root = pattern;
    const std::string cache = root + "/var/local/wpp";
    const std::string record = root + "/records.txt";
    {
        Daemon daemon(record);
        ASSERT_TRUE(daemon.listening()) << "fake-metricsd did not listen on 7668";
        ASSERT_EQ(0, RunDemo({"--cache", cache, "set", "FONT_SIZE", "6"}).status);

        const Ran save = RunDemo({"--cache", cache, "save", "Evening"});
        EXPECT_EQ(0, save.status) << save.out;
        EXPECT_NE(std::string::npos, save.out.find("save Evening: accepted")) << save.out;
        const std::string evening = ListLine(save.out, "Evening");
        EXPECT_NE(std::string::npos, evening.find("USER_DEFINED  active")) << save.out;
        EXPECT_EQ("", ListLine(save.out, "Custom")) << save.out;
        const std::vector<std::string> names = RecordNames(record);
        EXPECT_EQ("pagora_aa_settings_themes_saved", names.empty() ? "" : names.back());

        const Ran again = RunDemo({"--cache", cache, "save", "Evening"});
        EXPECT_EQ(1, again.status) << again.out;
        EXPECT_NE(std::string::npos, again.out.find("save Evening: refused")) << again.out;
    }

    const Ran other = RunDemo({"--cache", cache, "user", "reader2", "1"});
    EXPECT_EQ(0, other.status) << other.out;
    EXPECT_EQ("", ListLine(other.out, "Evening")) << other.out;
    EXPECT_NE(std::string::npos, ListLine(other.out, "Standard").find("active")) << other.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(cache + "/reader2psdk-presets.db"));

    const Ran back = RunDemo({"--cache", cache, "user", "", "3"});
    EXPECT_EQ(0, back.status) << back.out;
    EXPECT_NE(std::string::npos, ListLine(back.out, "Evening").find("active")) << back.out;

    const Ran refused = RunDemo({"--cache", cache, "user", "../x", "1"});
    EXPECT_EQ(1, refused.status) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(root + "/var/local/xpsdk-presets.db"));

    const Ran reset = RunDemo({"--cache", cache, "reset"});
    EXPECT_EQ(0, reset.status) << reset.out;
    EXPECT_EQ("", ListLine(reset.out, "Evening")) << reset.out;
    EXPECT_NE(std::string::npos, ListLine(reset.out, "Standard").find("active")) << reset.out;
    EXPECT_NE(std::string::npos, ListLine(reset.out, "Low Vision").find("hidden")) << reset.out;

    EXPECT_EQ(2, RunDemo({"--cache", cache, "hide", "minus-four-thousand"}).status);
    std::filesystem::remove_all(root);
}

TEST(LumiskDemoTest, ImportAndFirstStartMigrationListTheEarlierPresets)
{
    std::string pattern = ::testing::TempDir() + "lumisk-demo.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    const std::string root = pattern;
    const std::string data = PRESETS_TEST_DATA;

    const Ran imported =
        RunDemo({"--cache", root + "/menu/var/local/wpp", "import", data + "/menu-migration.json"});
    EXPECT_EQ(0, imported.status) << imported.out;
    EXPECT_NE(std::string::npos, imported.out.find("Evening      USER_DEFINED")) << imported.out;
    EXPECT_NE(std::string::npos, imported.out.find("Compact      COMPACT       -      hidden")) << imported.out;
    // A disk that refuses a write half way through the next import: it
    // fails as a whole, with the reason, and the list is the one before.
    const std::string listedBefore = RunDemo({"--cache", root + "/menu/var/local/wpp", "list"}).out;
    {
        SQLite::Database store(root + "/menu/var/local/wpp/psdk-presets.db", SQLite::OPEN_READWRITE);
        store.exec("CREATE TRIGGER full BEFORE INSERT ON PSDKPresets WHEN NEW.Key = 'NAME' AND NEW.Value = 'Custom' "
                   "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
    }
    const Ran refused =
        RunDemo({"--cache", root + "/menu/var/local/wpp", "import", data + "/menu-migration.json"});
    EXPECT_EQ(1, refused.status) << refused.out;
    EXPECT_NE(std::string::npos, refused.err.find("database or disk is full")) << refused.err;
    EXPECT_EQ(RunDemo({"--cache", root + "/menu/var/local/wpp", "list"}).out, listedBefore);

    const std::string cache = root + "/first/var/local/wpp";
    const Ran first = RunDemo({"--cache", cache, "migrate", data + "/legacy-prefs"});
    EXPECT_EQ(0, first.status) << first.out;
    EXPECT_NE(std::string::npos, first.out.find("first start: migrated")) << first.out;
    EXPECT_NE(std::string::npos, first.out.find("Blue         USER_DEFINED")) << first.out;
    // The household member got a store of their own.
    EXPECT_TRUE(std::filesystem::is_regular_file(cache + "/A1B2C3psdk-presets.db"));

    const Ran second = RunDemo({"--cache", cache, "migrate", data + "/legacy-prefs"});
    EXPECT_NE(std::string::npos, second.out.find("nothing migrated")) << second.out;

    const Ran missing = RunDemo({"--cache", cache, "import", root + "/no-such-file"});
    EXPECT_EQ(1, missing.status);
    std::filesystem::remove_all(root);
}

// An import says how many presets it added; a file the library takes
// nothing from changes nothing and is not passed off as imported.
TEST(LumiskDemoTest, AnImportSaysHowManyPresetsItAddedAndFailsWhenNone)
{
    TempFolder folder;
    const std::string root = folder.path();
    const std::string cache = root + "/var/local/wpp";
    const std::string menuPresets = std::string(PRESETS_TEST_DATA) + "/menu-migration.json";
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(root + "/" + name) << text;
        return root + "/" + name;
    };
    const std::string empty = write("empty.json", "");
    const std::string garbage = write("garbage.json", "garbage{");
    const std::string other = write("other.json", R"({"not":"presets"})");
    const std::string none = write("none.json", "[]");
    const std::string strings = write("strings.json", R"(["Evening"])");

    const ProgramRun first = RunProgram(LUMISK_DEMO, {"--cache", cache, "list"}, root);
    ASSERT_EQ(first.status, 0) << first.err;
    const auto addedNone = [&](const std::string& file) {
        return "lumisk-demo: importing " + file + " added no preset\n";
    };
    ExpectRuns(LUMISK_DEMO,
               {
                   {{"--cache", cache, "import", empty}, 1, first.out, addedNone(empty)},
                   {{"--cache", cache, "import", garbage}, 1, first.out, addedNone(garbage)},
                   {{"--cache", cache, "import", other}, 1, first.out, addedNone(other)},
                   {{"--cache", cache, "import", none}, 1, first.out, addedNone(none)},
                   {{"--cache", cache, "import", strings}, 1, first.out, addedNone(strings)},
               },
               root, 60000);

    const ProgramRun imported = RunProgram(LUMISK_DEMO, {"--cache", cache, "import", menuPresets}, root);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out.rfind("imported " + menuPresets + ": 2 presets added\n", 0), 0u) << imported.out;
    EXPECT_NE(std::string::npos, imported.out.find("Evening      USER_DEFINED")) << imported.out;
    // The same presets again replace themselves: nothing is added.
    const ProgramRun again = RunProgram(LUMISK_DEMO, {"--cache", cache, "import", menuPresets}, root);
    EXPECT_EQ(again.status, 1);
    // After the library's own complaint that no metrics daemon listens.
    EXPECT_NE(again.err.find(addedNone(menuPresets)), std::string::npos) << again.err;
}

TEST(LumiskDemoTest, TheUpdaterRunsOncePerVersion)
{
    std::string pattern = ::testing::TempDir() + "lumisk-demo.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    const std::string root = pattern;
    const std::string cache = root + "/var/local/wpp";
    const std::string row = "  1  previous_version  2019.10.30.1\n";

    const Ran first = RunDemo({"--cache", cache, "update"});
    EXPECT_EQ(0, first.status) << first.out;
    EXPECT_NE(std::string::npos, first.out.find("RunEinkUpdater: true\n")) << first.out;
    EXPECT_NE(std::string::npos, first.out.find(row)) << first.out;

    const Ran second = RunDemo({"--cache", cache, "update"});
    EXPECT_EQ(0, second.status) << second.out;
    EXPECT_NE(std::string::npos, second.out.find("RunEinkUpdater: false\n")) << second.out;
    EXPECT_NE(std::string::npos, second.out.find(row)) << second.out;
    std::filesystem::remove_all(root);
}

// Each wrong command line is refused with its reason before anything is
// made: the cache folder it names never appears, and nothing is imported or
// listed.
TEST(LumiskDemoTest, WrongCommandLinesAreRefusedBeforeTheCacheIsMade)
{
    TempFolder folder;
    const ProgramRun help = RunProgram(LUMISK_DEMO, {"--help"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: lumisk-demo [--cache DIR] list\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const std::string usage = help.out;

    const std::string root = folder.path();
    const std::string cache = root + "/var/local/wpp";
    const std::string file = root + "/plain-file";
    std::ofstream(file) << "{}";
    const auto refused = [&](const std::string& why) { return "lumisk-demo: " + why + "\n" + usage; };
    ExpectRuns(LUMISK_DEMO,
               {
                   {{}, 2, "", refused("no command given")},
                   {{"--bogus"}, 2, "", refused("unknown option --bogus")},
                   {{"--cache"}, 2, "", refused("--cache needs DIR")},
                   {{"--cache", root + "/elsewhere", "list"}, 2, "",
                    refused("--cache " + root + "/elsewhere does not end in /var/local/wpp")},
                   {{"--cache", cache}, 2, "", refused("no command given")},
                   {{"--cache", cache, "--bogus"}, 2, "", refused("unknown option --bogus")},
                   {{"--cache", cache, "frob"}, 2, "", refused("unknown command frob")},
                   {{"--cache", cache, "list", "extra"}, 2, "", refused("unexpected word extra after list")},
                   {{"--cache", cache, "save"}, 2, "", refused("save needs NAME")},
                   {{"--cache", cache, "rename", "7"}, 2, "", refused("rename needs NAME")},
                   {{"--cache", cache, "activate", "abc"}, 2, "", refused("abc is no number")},
                   {{"--cache", cache, "hide", ""}, 2, "", refused("\"\" is no number")},
                   {{"--cache", cache, "user", "reader2", "1x"}, 2, "", refused("1x is no number")},
                   {{"--cache", cache, "set", "FONT_SIZE", "abc"}, 2, "", refused("abc is no value for FONT_SIZE")},
                   {{"--cache", cache, "set", "ANIMATION", "1"}, 2, "", refused("1 is no value for ANIMATION")},
                   {{"--cache", cache, "import", root}, 1, "",
                    "lumisk-demo: cannot read " + root + ": Is a directory\n"},
                   {{"--cache", cache, "import", root + "/missing"}, 1, "",
                    "lumisk-demo: cannot read " + root + "/missing: No such file or directory\n"},
                   {{"--cache", cache, "migrate", root + "/missing"}, 1, "",
                    "lumisk-demo: cannot read the folder " + root + "/missing: No such file or directory\n"},
                   {{"--cache", cache, "migrate", file}, 1, "",
                    "lumisk-demo: cannot read the folder " + file + ": Not a directory\n"},
               },
               root, 60000, [&](const ExpectedRun&) {
                   EXPECT_FALSE(std::filesystem::exists(root + "/var"));
                   // Each case on its own: one that made the tree does not
                   // fail the ones after it.
                   std::filesystem::remove_all(root + "/var");
               });
}

} // namespace
