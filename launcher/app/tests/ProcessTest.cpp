// The waits of the end-to-end tests' child-process helper end when the
// program they wait on has ended: a program that cannot even load its
// libraries fails the row at once, naming its status and its loader's
// words, not at the wait's limit without saying why.
#include "Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanetest {
namespace {

using std::chrono::milliseconds;

// Far beyond what a failed wait takes; a wait that runs to it has missed
// the program's end.
constexpr milliseconds kLimit{20000};

// Ends at once, as a program whose library is missing does.
const std::vector<std::string> kUnloadable{
    "/bin/sh", "-c",
    "echo 'demo: error while loading shared libraries: libgone.so: cannot open shared object file' >&2; exit 127"};

struct WaitCase {
    const char* name;
    // Waits on `ended`, with `other` (a program that runs on, silent) and a
    // file that never holds the text.
    std::function<::testing::AssertionResult(Process& ended, Process& other, const std::string& file)> wait;
};

void PrintTo(const WaitCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProcessWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ProcessWaitTest, EndsWhenTheProgramHasEndedAndNamesItsStatusAndErrors)
{
    Process ended(kUnloadable, true);
    Process other({"/bin/sleep", "600"}, true);
    const std::string file = ::testing::TempDir() + "process-wait-never-written";
    const auto start = std::chrono::steady_clock::now();
    const ::testing::AssertionResult result = GetParam().wait(ended, other, file);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(result) << "the wait passed";
    const std::string said = result.message();
    EXPECT_NE(said.find("exit status 127"), std::string::npos) << said;
    EXPECT_NE(said.find("libgone.so: cannot open shared object file"), std::string::npos) << said;
    EXPECT_LT(took.count(), kLimit.count() / 2) << "ms; the wait ran on after the program had ended: " << said;
}

INSTANTIATE_TEST_SUITE_P(
    OnAProgramThatEnds, ProcessWaitTest,
    ::testing::Values(
        WaitCase{"ForItsOwnLine",
                 [](Process& ended, Process&, const std::string&) { return ended.waitForLine("ready", kLimit); }},
        WaitCase{"ForALineAnotherProgramPrintsForIt",
                 [](Process& ended, Process& other, const std::string&) {
                     return other.waitForLine("ready", kLimit, nullptr, {&ended});
                 }},
        WaitCase{"ForTextInAFileItWrites",
                 [](Process& ended, Process&, const std::string& file) {
                     return waitForText(file, "ready", kLimit, &ended);
                 }}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanetest
