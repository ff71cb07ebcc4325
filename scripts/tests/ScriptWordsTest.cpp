// The words of every script are checked before anything is installed or
// built: --help answers the usage, a refusal says why and never reaches
// scripts/deps or cmake; a word that names something does reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScriptTree.h"

namespace {

// How one command line must end. deps: whether the script got as far as
// installing (the stand-in then fails it with status 1).
struct WordsCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    bool deps;
};

std::string Shown(const std::vector<std::string>& args)
{
    std::string shown;
    for (const std::string& arg : args) {
        shown += "'" + arg + "' ";
    }
    return shown;
}

void ExpectWords(const ScriptTree& tree, const std::string& script, const std::vector<WordsCase>& cases)
{
    for (const WordsCase& c : cases) {
        SCOPED_TRACE("scripts/" + script + " " + Shown(c.args));
        const int before = tree.calls("deps");
        // A refusal is immediate; a script that builds instead is cut short.
        const ProgramRun run = tree.run(script, c.args, ".", 20000);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(tree.calls("deps") - before, c.deps ? 1 : 0) << "scripts/deps called";
    }
}

const char* const kRunUsage =
    "usage: scripts/run [STEP...]\n"
    "  runs every step of scripts/run.d in order, or only those whose names start with a STEP\n"
    "  steps: 10-first 20-second 21-third\n";

TEST(ScriptWordsTest, RunChecksEveryWordAgainstItsStepsBeforeInstalling)
{
    ScriptTree tree({"run", "jobs.sh"});
    for (const char* step : {"10-first", "20-second", "21-third"}) {
        tree.write(std::string("scripts/run.d/") + step + ".sh", "echo never run\n");
    }
    const std::string refused = "run: no step starts with '99'; the steps are: 10-first 20-second 21-third\n";
    ExpectWords(tree, "run",
                {
                    {{"--help"}, 0, kRunUsage, "", false},
                    {{"-h"}, 0, kRunUsage, "", false},
                    {{"99"}, 2, "", refused, false},
                    {{"20", "99"}, 2, "", refused, false},
                    {{"first"}, 2, "", "run: no step starts with 'first'; the steps are: 10-first 20-second 21-third\n",
                     false},
                    {{""}, 2, "", "run: no step starts with ''; the steps are: 10-first 20-second 21-third\n", false},
                    {{"--bogus"}, 2, "", std::string("run: unknown option '--bogus'\n") + kRunUsage, false},
                    // Words that name steps: a prefix of several, a whole name, none at all.
                    {{"2"}, 1, "", "", true},
                    {{"10-first", "21"}, 1, "", "", true},
                    {{}, 1, "", "", true},
                });
}

TEST(ScriptWordsTest, FuzzRefusesATimeBelowOneSecondOrNotANumberBeforeBuilding)
{
    ScriptTree tree({"fuzz", "jobs.sh"});
    tree.write("fuzz/CMakeLists.txt",
               "pagora_add_fuzz_target(alpha SOURCES a/AlphaFuzz.cpp LIBS a)\n"
               "pagora_add_fuzz_target(beta SOURCES b/BetaFuzz.cpp LIBS b)\n");
    const std::string usage = "usage: scripts/fuzz [TARGET] [SECONDS] | --list\n";
    auto badTime = [&](const std::string& word) {
        return "fuzz: SECONDS must be a whole number from 1 to 999999999, not '" + word + "'\n" + usage;
    };
    ExpectWords(tree, "fuzz",
                {
                    {{"0"}, 2, "", badTime("0"), false},
                    {{"-1"}, 2, "", badTime("-1"), false},
                    {{"alpha", "0"}, 2, "", badTime("0"), false},
                    {{"alpha", "000"}, 2, "", badTime("000"), false},
                    {{"alpha", "-1"}, 2, "", badTime("-1"), false},
                    {{"alpha", "abc"}, 2, "", badTime("abc"), false},
                    {{"alpha", "12x"}, 2, "", badTime("12x"), false},
                    {{"alpha", ""}, 2, "", badTime(""), false},
                    // The fuzzer keeps the time in an int: a larger one wraps.
                    {{"alpha", "4294967296"}, 2, "", badTime("4294967296"), false},
                    {{"abc"}, 2, "", "fuzz: no target 'abc'; there are: alpha beta \n", false},
                    // An empty name names no target, not every target.
                    {{""}, 2, "", "fuzz: no target ''; there are: alpha beta \n", false},
                    {{"", "5"}, 2, "", "fuzz: no target ''; there are: alpha beta \n", false},
                    {{"fuzz_"}, 2, "", "fuzz: no target ''; there are: alpha beta \n", false},
                    {{"--bogus"}, 2, "", "fuzz: unknown option '--bogus'\n" + usage, false},
                    {{"alpha", "5", "beta"}, 2, "", "fuzz: one TARGET and one SECONDS at most, not: alpha 5 beta\n" + usage,
                     false},
                    {{"--list"}, 0, "alpha\nbeta\n", "", false},
                    {{"--list", "x"}, 2, "", "fuzz: --list takes no other word, not: x\n" + usage, false},
                    {{"alpha", "--list"}, 2, "", "fuzz: --list takes no other word, not: alpha\n" + usage, false},
                    // What is well said goes on to install and build.
                    {{"alpha", "1"}, 1, "", "", true},
                    {{"fuzz_beta", "999999999"}, 1, "", "", true},
                    {{"30"}, 1, "", "", true},
                    {{}, 1, "", "", true},
                });
}

// What each script must answer to --help and to words it does not take.
struct ScriptWords {
    std::string script;
    std::vector<std::string> copies; // besides the script itself
    std::string usage;               // the first line of its usage
    std::vector<std::pair<std::vector<std::string>, std::string>> refused; // words, the reason's line
};

void PrintTo(const ScriptWords& words, std::ostream* out)
{
    *out << "scripts/" << words.script;
}

class ScriptHelpTest : public ::testing::TestWithParam<ScriptWords> {};

// Answered before the script installs, configures or builds anything.
TEST_P(ScriptHelpTest, HelpPrintsTheUsageAndAWrongWordIsRefusedWithItsReasonBeforeActing)
{
    const ScriptWords& words = GetParam();
    std::vector<std::string> copies = words.copies;
    copies.push_back(words.script);
    ScriptTree tree(copies);
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const ProgramRun run = tree.run(words.script, {help}, ".", 20000);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.compare(0, words.usage.size() + 1, words.usage + "\n"), 0) << run.out;
        EXPECT_EQ(run.err, "");
    }
    for (const auto& refused : words.refused) {
        SCOPED_TRACE(Shown(refused.first));
        const ProgramRun run = tree.run(words.script, refused.first, ".", 20000);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.compare(0, refused.second.size() + words.usage.size() + 1,
                                  refused.second + words.usage + "\n"),
                  0)
            << run.err;
    }
    for (const char* tool : {"deps", "cmake", "dpkg-query", "apt-get", "sudo", "chromium"}) {
        EXPECT_EQ(tree.calls(tool), 0) << tool << " called";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryScript, ScriptHelpTest,
    ::testing::Values(
        ScriptWords{"run", {"jobs.sh"}, "usage: scripts/run [STEP...]", {}},
        ScriptWords{"test",
                    {"jobs.sh"},
                    "usage: scripts/test [CTEST-OPTION...]",
                    // ctest itself would let them pass, after the build, and run every test.
                    {{{"--bogus"}, "test: unknown option '--bogus'\n"},
                     {{"-r", "scripts"}, "test: unknown option '-r'\n"},
                     {{"--repat", "until-fail:3"}, "test: unknown option '--repat'\n"},
                     {{"scripts"}, "test: not an option: 'scripts' (a test's name goes after -R)\n"},
                     {{"-R"}, "test: -R needs a value\n"},
                     {{"-E", "Bus", "--timeout"}, "test: --timeout needs a value\n"},
                     {{"--repeat", "3"},
                      "test: --repeat must be until-fail:N, until-pass:N or after-timeout:N (N from 1), not '3'\n"},
                     {{"--repeat", "until-fail:0"},
                      "test: --repeat must be until-fail:N, until-pass:N or after-timeout:N (N from 1), not "
                      "'until-fail:0'\n"},
                     {{"-j", "0"}, "test: -j must be a whole number from 1 to 9999, not '0'\n"},
                     {{"--timeout", "1m"}, "test: --timeout must be a whole number of seconds from 1, not '1m'\n"},
                     // ctest itself takes a pattern in the same word for none, and runs every test.
                     {{"-R=foo"}, "test: '-R=foo': the pattern goes in the next word, as in -R PATTERN\n"},
                     {{"-Escripts"}, "test: '-Escripts': the pattern goes in the next word, as in -E PATTERN\n"},
                     {{"-j0"}, "test: -j must be a whole number from 1 to 9999, not '0'\n"},
                     {{"-j=4"}, "test: -j must be a whole number from 1 to 9999, not '=4'\n"},
                     {{"--timeout="}, "test: --timeout must be a whole number of seconds from 1, not ''\n"},
                     {{"--repeat=3"},
                      "test: --repeat must be until-fail:N, until-pass:N or after-timeout:N (N from 1), not '3'\n"},
                     // An unset variable: ctest takes it for no pattern at all.
                     {{"-R", ""}, "test: the pattern after -R is empty\n"},
                     {{"-L", "unit", "-L", ""}, "test: the pattern after -L is empty\n"},
                     // The pattern left out: ctest would search for the option's word after the build.
                     {{"-R", "-R", "scripts"}, "test: the pattern after -R is missing: '-R' is an option\n"},
                     {{"-E", "-N"}, "test: the pattern after -E is missing: '-N' is an option\n"},
                     {{"-L", "--timeout=5"}, "test: the pattern after -L is missing: '--timeout=5' is an option\n"},
                     // ctest would silently keep only the last.
                     {{"-R", "json", "-R", "scripts"}, "test: -R is given twice; ctest would keep only the last\n"},
                     {{"-j2", "-j", "3"}, "test: -j is given twice; ctest would keep only the last\n"}}},
        ScriptWords{"bench",
                    {"jobs.sh"},
                    "usage: scripts/bench",
                    {{{"bench_fetchwell"}, "bench: takes no words, not: bench_fetchwell\n"}}},
        ScriptWords{"deps", {"debian-packages.txt"}, "usage: scripts/deps", {{{"install", "x"}, "deps: takes no words, not: install x\n"}}},
        ScriptWords{"fuzz", {"jobs.sh"}, "usage: scripts/fuzz [TARGET] [SECONDS] | --list", {}},
        ScriptWords{"bus",
                    {"bus.conf"},
                    "usage: scripts/bus start|stop DIR",
                    {{{}, "bus: no command given\n"},
                     {{"frob", "dir"}, "bus: unknown command 'frob'\n"},
                     {{"start"}, "bus: start needs the bus's folder DIR\n"},
                     {{"stop", ""}, "bus: the folder is an empty word\n"},
                     {{"start", "a", "b"}, "bus: one command and one folder, not: start a b\n"}}},
        ScriptWords{"page-shot",
                    {},
                    "usage: page-shot URL OUT.png [--dom OUT.html] [--size WxH] [--wait MS]",
                    {{{"http://127.0.0.1/"}, "page-shot: needs a URL and an OUT.png\n"},
                     {{"http://127.0.0.1/", "o.png", "--colour", "red"}, "page-shot: unknown option '--colour'\n"},
                     {{"http://127.0.0.1/", "o.png", "p.png"}, "page-shot: one URL and one OUT.png only, not also 'p.png'\n"},
                     {{"http://127.0.0.1/", "o.png", "--dom"}, "page-shot: --dom needs a value\n"},
                     {{"-x", "o.png"}, "page-shot: not a URL: '-x'\n"},
                     {{"http://127.0.0.1/", "o.png", "--size", "0x10"},
                      "page-shot: --size must be WxH, each a whole number from 1 to 99999, not '0x10'\n"},
                     {{"http://127.0.0.1/", "o.png", "--wait", "1s"},
                      "page-shot: --wait must be a whole number of milliseconds up to 9999999, not '1s'\n"},
                     // Where the files go is known before the browser runs.
                     {{"http://127.0.0.1/", ""}, "page-shot: OUT.png is an empty word\n"},
                     {{"http://127.0.0.1/", "no/such/o.png"}, "page-shot: no folder 'no/such' for OUT.png 'no/such/o.png'\n"},
                     {{"http://127.0.0.1/", "o.png", "--dom", "none/d.html"},
                      "page-shot: no folder 'none' for --dom 'none/d.html'\n"},
                     // A folder would take the file under the browser's own name.
                     {{"http://127.0.0.1/", "scripts"}, "page-shot: OUT.png 'scripts' is a folder, not a file\n"},
                     {{"http://127.0.0.1/", "."}, "page-shot: OUT.png '.' is a folder, not a file\n"},
                     {{"http://127.0.0.1/", "new/"}, "page-shot: OUT.png 'new/' names a folder, not a file\n"},
                     {{"http://127.0.0.1/", "o.png", "--dom", "scripts"},
                      "page-shot: --dom 'scripts' is a folder, not a file\n"},
                     {{"http://127.0.0.1/", "o.png", "--dom", ""}, "page-shot: --dom is an empty word\n"}}}),
    [](const ::testing::TestParamInfo<ScriptWords>& info) {
        std::string name = info.param.script;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// scripts/test hands the options of ctest it takes to ctest, after the
// build: they reach scripts/deps.
TEST(ScriptWordsTest, TestHandsCtestItsOwnOptions)
{
    ScriptTree tree({"test", "jobs.sh"});
    ExpectWords(tree, "test",
                {
                    {{"-R", "scripts"}, 1, "", "", true},
                    {{"--repeat", "until-fail:3"}, 1, "", "", true},
                    {{"-E", "Bus", "-L", "unit", "-j", "2", "--timeout", "30", "--output-on-failure", "-V", "-N",
                      "--repeat", "after-timeout:2"},
                     1, "", "", true},
                    // ctest's forms with the value in the same word.
                    {{"-j4", "--timeout=5", "--repeat=until-fail:2"}, 1, "", "", true},
                    // Each pattern must match a label of the test.
                    {{"-L", "unit", "-L", "json"}, 1, "", "", true},
                    // A pattern may start with a dash: it matches anywhere in a name.
                    {{"-R", "-x", "-E", "-[0-9]"}, 1, "", "", true},
                });
}

// Past the build, scripts/test ends as the tests it ran did, with ctest's
// own words, and a pattern that picks no test is a failure, not a green run
// of nothing, also when it only lists (-N). Whatever its end, the tests'
// temporary folder goes with it. --timeout caps the time of every test,
// also of one that has its own longer TIMEOUT (each test of the build has
// one, a fuzz target's replay too), and never raises a shorter one; a
// PAGORA_TEST_TIMEOUT of the caller's is no cap. The tree is configured by
// the first run and then only when its settings are no longer in it:
// configuring again would make ctest list every test program anew; a built
// tree's build has nothing to do. A symbol gone from a library whose
// callers do not link again fails the caller's test as it starts, by name.
TEST(ScriptWordsTest, TestEndsAsItsTestsDidAndAPatternThatPicksNoneFails)
{
    ScriptTree tree({"test", "jobs.sh", "services.sh", "bus", "bus.conf"});
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    // The real cmake, its configure steps recorded, builds a small project
    // with the build's own test functions.
    tree.writeProgram("tools/cmake", std::string("#!/bin/sh\n[ \"$1\" = --build ] || echo configure >>\"$(dirname "
                                                 "\"$0\")/../calls\"\nexec \"") +
                                         CMAKE_PROGRAM + "\" \"$@\"\n");
    for (const char* file : {"Pagora.cmake", "Subdirs.cmake", "PagoraFuzz.cmake"}) {
        tree.write(std::string("cmake/") + file, ReadWhole(std::string(PAGORA_SCRIPTS_DIR) + "/../cmake/" + file));
    }
    tree.writeProgram("tools/record-tmpdir", "#!/bin/sh\necho \"$TMPDIR\" >>\"$(dirname \"$0\")/../test-tmpdirs\"\n");
    tree.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                 "project(stand_in LANGUAGES CXX)\n"
                                 "find_package(Threads REQUIRED)\n"
                                 "include(CTest)\n"
                                 "include(cmake/Pagora.cmake)\n"
                                 // As the build's own: a library's edit links no caller again.
                                 "set(CMAKE_LINK_DEPENDS_NO_SHARED ON)\n"
                                 "add_test(NAME passes COMMAND ${CMAKE_SOURCE_DIR}/tools/record-tmpdir)\n"
                                 "add_test(NAME fails COMMAND /bin/false)\n"
                                 "pagora_add_gtest(long_tests SOURCES Sleeps.cpp)\n"
                                 "pagora_add_gtest(brief_tests SOURCES Sleeps.cpp TIMEOUT 1)\n"
                                 "add_library(shelf SHARED Shelf.cpp)\n"
                                 "pagora_add_gtest(shelf_tests SOURCES ShelfTest.cpp LIBS shelf)\n"
                                 "add_library(pagora_fuzz_support INTERFACE)\n"
                                 "add_library(pagora_fuzz_replay STATIC Replay.cpp)\n"
                                 "pagora_add_fuzz_target(sleeps SOURCES SleepsFuzz.cpp CORPUS corpus)\n");
    tree.write("Sleeps.cpp", "#include <gtest/gtest.h>\n#include <unistd.h>\nTEST(Sleeps, TenSeconds) { sleep(10); }\n");
    // The test never calls the library: only the binding at start can miss it.
    tree.write("Shelf.cpp", "int shelfCount() { return 3; }\n");
    tree.write("ShelfTest.cpp", "#include <gtest/gtest.h>\n#include <cstdlib>\nint shelfCount();\n"
                                "TEST(Shelf, Starts) { if (std::getenv(\"SHELF_COUNT\")) shelfCount(); }\n");
    tree.write("Replay.cpp", "#include <cstddef>\n#include <cstdint>\n"
                             "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t);\n"
                             "int main() { return LLVMFuzzerTestOneInput(nullptr, 0); }\n");
    tree.write("SleepsFuzz.cpp", "#include <cstddef>\n#include <cstdint>\n#include <unistd.h>\n"
                                 "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { sleep(10); "
                                 "return 0; }\n");
    tree.write("corpus/seed", "x");
    const std::string tmp = tree.root() + "/tmp";
    std::filesystem::create_directories(tmp);
    tree.addEnvironment("TMPDIR=" + tmp);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
        bool configures;
        bool settingsGone; // the tree's settings replaced by hand before the run
        bool symbolGone;   // shelfCount renamed in the library's source before the run
        std::string environment;   // NAME=VALUE of the caller's, or none
    };
    const Case cases[] = {
        {{"-R", "passes|shelf"}, 0, "100% tests passed, 0 tests failed out of 2", true, false, false, ""},
        {{"-R", "passes"}, 0, "ninja: no work to do.", false, false, false, ""},
        {{"-R", "fails"}, 8, "0% tests passed, 1 tests failed out of 1", false, false, false, ""},
        {{"-R", "nomatchxyz"}, 8, "No tests were found!!!", false, false, false, ""},
        {{"-R", "nomatchxyz", "-N"}, 8, "No tests were found!!!", false, false, false, ""},
        {{"-R", "passes", "-N"}, 0, "Total Tests: 1", false, false, false, ""},
        {{"-R", "long_tests", "--timeout", "1"}, 8, "long_tests.Sleeps.TenSeconds (Timeout)", false, false, false, ""},
        {{"-R", "brief_tests", "--timeout", "60"}, 8, "brief_tests.Sleeps.TenSeconds (Timeout)", false, false, false, ""},
        {{"-R", "fuzz_replay", "--timeout", "1"}, 8, "fuzz_replay.sleeps (Timeout)", false, false, false, ""},
        // Unset for the run, as without it: the test keeps its own 120 s.
        {{"-R", "long_tests"}, 0, "100% tests passed", false, false, false, "PAGORA_TEST_TIMEOUT=1"},
        {{"-R", "passes"}, 0, "100% tests passed", true, true, false, ""},
        // The last: a build that links the caller again fails.
        {{"-R", "shelf"}, 8, "undefined symbol: _Z10shelfCountv", false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.args) + (c.settingsGone ? "(the settings replaced)" : "") +
                     (c.symbolGone ? "(the symbol gone)" : "") + c.environment);
        if (c.settingsGone) {
            // As a developer's own cmake -D... in the tree leaves it.
            std::string cache = ReadWhole(tree.root() + "/build/CMakeCache.txt");
            const std::string set = "PAGORA_SANITIZE:UNINITIALIZED=ON";
            const std::size_t at = cache.find(set);
            ASSERT_NE(at, std::string::npos) << cache;
            tree.write("build/CMakeCache.txt", cache.replace(at, set.size(), "PAGORA_SANITIZE:UNINITIALIZED=OFF"));
        }
        if (c.symbolGone) {
            tree.write("Shelf.cpp", "int shelfTotal() { return 3; }\n");
        }
        const int configured = tree.calls("configure");
        // The first run builds the project.
        const ProgramRun run =
            c.environment.empty()
                ? tree.run("test", c.args, ".", 180000)
                : tree.runProgram("/usr/bin/env", [&] {
                      std::vector<std::string> words{c.environment, tree.root() + "/scripts/test"};
                      words.insert(words.end(), c.args.begin(), c.args.end());
                      return words;
                  }(), ".", 180000);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        EXPECT_EQ(tree.calls("configure") - configured, c.configures ? 1 : 0) << "times the tree was configured";
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the tests' temporary folder outlived the run";
    }
    // The test ran in a folder of the run's own, under the one given.
    const std::string tmpdirs = ReadWhole(tree.root() + "/test-tmpdirs");
    EXPECT_EQ(tmpdirs.rfind(tmp + "/pagora-test.", 0), 0u) << tmpdirs;
}

// The tree of this run, built just before its tests: building it again has
// no step to run. Read with a manifest of the test's own that includes the
// tree's, as ninja -n would otherwise stop at the check of the CMake files
// (always run where a folder's parts are globbed) and show nothing after it.
TEST(ScriptWordsTest, TheBuiltTreeHasNoStepToRun)
{
    if (std::string(PAGORA_GENERATOR) != "Ninja") {
        GTEST_SKIP() << "the tree is not built with Ninja";
    }
    const TempFolder folder;
    const std::string manifest = folder.path() + "/all.ninja";
    std::ofstream(manifest) << "include build.ninja\n";
    const ProgramRun run =
        RunProgram(PAGORA_MAKE_PROGRAM, {"-C", PAGORA_BUILD_DIR, "-f", manifest, "-n"}, folder.path(), 60000);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string("ninja: Entering directory `") + PAGORA_BUILD_DIR + "'\nninja: no work to do.\n")
        << "steps a build would run on the built tree";
}

// The runner of the scripts' jobs is built into the repository's own .cache,
// once for each version of its source: nothing goes under a HOME (another
// user's, with sudo -E, or none at all, in a service), a source that does
// not compile shows why and is not tried again at every start, and a
// changed source never runs an older build of it.
TEST(ScriptWordsTest, TheRunnerIsBuiltInTheTreeOnceForEachVersionOfItsSource)
{
    ScriptTree tree({"run", "jobs.sh"});
    // Its compiles, not its looks at what a failed one was compiled against.
    tree.writeProgram("tools/cc", "#!/bin/sh\ncase \" $* \" in *\" -E \"*) ;; *) echo cc >>\"$(dirname \"$0\")/../calls\" ;; esac\n"
                                  "exec /usr/bin/cc \"$@\"\n");
    const TempFolder home;
    tree.addEnvironment("HOME=" + home.path());
    tree.addEnvironment("XDG_CACHE_HOME=" + home.path() + "/.cache");
    const std::string source = tree.root() + "/scripts/runner.c";
    const std::string good = ReadWhole(source);
    const std::string start = "int main(int argc, char** argv)\n{\n";
    ASSERT_NE(good.find(start), std::string::npos);
    std::string marked = good;
    marked.insert(marked.find(start) + start.size(), "    fprintf(stderr, \"the second version runs\\n\");\n");

    struct Version {
        const char* name;
        std::string source;
        bool builds;
        const char* said; // on standard error, when it builds
    };
    const Version versions[] = {
        {"the first version", good, true, nullptr},
        {"one that does not compile", good + "\nint broken(void) { return missing; }\n", false, nullptr},
        {"a second version", marked, true, "the second version runs\n"},
    };
    for (const Version& v : versions) {
        SCOPED_TRACE(v.name);
        tree.write("scripts/runner.c", v.source);
        const int before = tree.calls("cc");
        // Twice each: deps, which stands in the tree for the first job, fails.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first start" : "second start");
            const ProgramRun ran = tree.run("run", {}, ".", 20000);
            EXPECT_EQ(ran.status, 1) << ran.err;
            if (v.builds) {
                EXPECT_EQ(ran.err.find("cannot build"), std::string::npos) << ran.err;
                if (v.said != nullptr) {
                    EXPECT_NE(ran.err.find(v.said), std::string::npos) << "an older build ran:\n" << ran.err;
                }
            } else {
                EXPECT_NE(ran.err.find("run: cannot build scripts/runner.c"), std::string::npos) << ran.err;
                EXPECT_NE(ran.err.find("return missing;"), std::string::npos) << ran.err;
                EXPECT_NE(ran.err.find("error:"), std::string::npos)
                    << "the compiler's errors are not shown:\n"
                    << ran.err;
            }
        }
        EXPECT_EQ(tree.calls("cc") - before, 1) << "compiles of one source";
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        written.push_back(entry.path().string());
    }
    EXPECT_TRUE(written.empty()) << "written under HOME: " << written.front();
}

// Not root, with a package missing: scripts/deps says what stands in the way
// of installing it, and runs no package tool. Its PATH holds the tree's
// stand-ins (an id that answers a user's uid) and what the script needs
// besides, so that no sudo of the system is found.
TEST(ScriptWordsTest, DepsAsAUserSaysWhetherSudoIsMissingOrAsksForAPassword)
{
    ScriptTree tree({"deps"});
    tree.write("scripts/debian-packages.txt", "pagora-missing\npagora-gone\n");
    tree.writeProgram("tools/id", "#!/bin/sh\necho 1000\n");
    std::error_code error;
    std::filesystem::create_directories(tree.root() + "/system", error);
    for (const char* program : {"bash", "basename", "dirname", "grep"}) {
        std::filesystem::create_symlink(std::string("/usr/bin/") + program, tree.root() + "/system/" + program, error);
        ASSERT_FALSE(error) << program << ": " << error.message();
    }
    const std::string path = "PATH=" + tree.root() + "/tools:" + tree.root() + "/system";
    struct Case {
        const char* sudo; // the stand-in's script, or none
        std::string err;
    };
    const Case cases[] = {
        {nullptr,
         "deps: sudo is not installed, and only root can install what is missing: as root, run apt-get install "
         "pagora-missing pagora-gone\n"},
        // No terminal to type it at.
        {"#!/bin/sh\nexit 1\n",
         "deps: sudo asks for a password, which cannot be typed here: run scripts/deps on its own first\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sudo != nullptr ? "sudo asks for a password" : "no sudo");
        if (c.sudo != nullptr) {
            tree.writeProgram("tools/sudo", c.sudo);
        } else {
            std::filesystem::remove(tree.root() + "/tools/sudo", error);
        }
        const ProgramRun run =
            tree.runProgram("/usr/bin/env", {path, tree.root() + "/scripts/deps"}, ".", 20000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "") << "said it installs what it cannot";
        EXPECT_EQ(tree.calls("apt-get"), 0) << "the package tool ran";
    }
}

// --rerun-failed picks the tests itself: beside a pattern, ctest would ignore
// the pattern (or misapply it), and with no record of a failed run it would
// run every test. Both end the script before it installs or builds.
TEST(ScriptWordsTest, TestTakesRerunFailedAloneOnceARunOfItsTreeHasFailed)
{
    ScriptTree tree({"test", "jobs.sh"});
    const std::string usage = tree.run("test", {"--help"}, ".", 20000).out;
    const std::string none =
        "test: no run in build/ has failed a test yet, so --rerun-failed picks none\nNo tests were found!!!\n";
    auto ignored = [&](const std::string& option) {
        return "test: --rerun-failed picks the tests itself; ctest would ignore " + option + "\n" + usage;
    };
    ExpectWords(tree, "test",
                {
                    {{"--rerun-failed"}, 8, "", none, false},
                    {{"-N", "--rerun-failed"}, 8, "", none, false},
                    {{"--rerun-failed", "-R", "scripts"}, 2, "", ignored("-R"), false},
                    {{"-E", "Bus", "--rerun-failed"}, 2, "", ignored("-E"), false},
                    {{"--rerun-failed", "-L", "unit"}, 2, "", ignored("-L"), false},
                    {{"-R", "--rerun-failed"}, 2, "",
                     "test: the pattern after -R is missing: '--rerun-failed' is an option\n" + usage, false},
                });
    tree.write("build/Testing/Temporary/LastTestsFailed.log", "2:fails\n");
    ExpectWords(tree, "test",
                {
                    {{"--rerun-failed"}, 1, "", "", true},
                    {{"--rerun-failed", "-N", "-j", "2", "--repeat", "until-pass:2", "--timeout", "30", "-V"}, 1, "",
                     "", true},
                });
}

// After a run with a failure, --rerun-failed runs the failed test alone, and
// again once it passes; -N lists it alone.
TEST(ScriptWordsTest, TestRerunFailedRunsOnlyWhatFailedLastTime)
{
    ScriptTree tree({"test", "jobs.sh", "services.sh", "bus", "bus.conf"});
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("tools/cmake", std::string("#!/bin/sh\nexec \"") + CMAKE_PROGRAM + "\" \"$@\"\n");
    tree.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                 "project(stand_in NONE)\n"
                                 "enable_testing()\n"
                                 "foreach(name passes fails other)\n"
                                 "  add_test(NAME ${name} COMMAND sh -c \"echo ${name} >>ran && "
                                 "! grep -qx ${name} failing\" WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})\n"
                                 "endforeach()\n");
    struct Case {
        std::vector<std::string> args;
        const char* failing;
        int status;
        std::string said;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {{}, "fails\n", 8, "67% tests passed, 1 tests failed out of 3", {"fails", "other", "passes"}},
        {{"--rerun-failed"}, "fails\n", 8, "0% tests passed, 1 tests failed out of 1", {"fails"}},
        {{"--rerun-failed", "-N"}, "fails\n", 0, "Total Tests: 1", {}},
        {{"--rerun-failed"}, "", 0, "100% tests passed, 0 tests failed out of 1", {"fails"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.args) + (*c.failing != '\0' ? "(failing)" : "(passing)"));
        tree.write("failing", c.failing);
        tree.write("ran", "");
        const ProgramRun run = tree.run("test", c.args, ".", 120000);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        std::vector<std::string> ran;
        std::istringstream lines(ReadWhole(tree.root() + "/ran"));
        for (std::string name; lines >> name;) {
            ran.push_back(name);
        }
        std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, c.ran) << "the tests that ran";
    }
}

}  // namespace
