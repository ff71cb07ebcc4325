// The words of scripts/run and scripts/fuzz are checked before anything is
// installed or built: a refusal says why and never reaches scripts/deps; a
// word that names something does reach it.
#include <gtest/gtest.h>

#include <string>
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
                    {{"--bogus"}, 2, "", "fuzz: unknown option '--bogus'\n" + usage, false},
                    {{"alpha", "5", "beta"}, 2, "", "fuzz: one TARGET and one SECONDS at most, not: alpha 5 beta\n" + usage,
                     false},
                    {{"--list"}, 0, "alpha\nbeta\n", "", false},
                    // What is well said goes on to install and build.
                    {{"alpha", "1"}, 1, "", "", true},
                    {{"fuzz_beta", "999999999"}, 1, "", "", true},
                    {{"30"}, 1, "", "", true},
                    {{}, 1, "", "", true},
                });
}

}  // namespace
