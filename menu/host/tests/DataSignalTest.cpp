// The abnormal-termination path closes the presets library through the data
// module, once, and ends the process even when that close hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "Process.h"

namespace {

using std::chrono::seconds;

TEST(DataSignalTest, AFaultClosesTheLibraryOnceAndExitsWithTheSignalNumber) {
    ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)";
    std::string folder = ::testing::TempDir() + "glyphora-data-signal-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    const std::string log = std::string(folder) + "/log.txt";
    struct Case {
        const char* mode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"close", {"prepareForShutdown"}},
        {"hang", {"prepareForShutdown", "prepareForShutdown hangs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        corvanetest::Process harness({GLYPHORA_DATA_SIGNAL_HARNESS, c.mode, log}, true);
        ASSERT_TRUE(harness.waitForLine("ready", seconds(30))) << "the harness did not reach IDLE";
        const auto raised = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(harness.pid(), SIGSEGV), 0);
        std::vector<std::string> lines;
        std::string line;
        while (harness.readLine(line, seconds(5))) {
            lines.push_back(line);
        }
        const int status = harness.waitForExit(seconds(5));
        const auto took = std::chrono::steady_clock::now() - raised;
        EXPECT_EQ(lines, c.lines);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), SIGSEGV);
        // The close has 2 s before the process ends regardless; a hang that
        // held the end would outlast both waits above (10 s).
        EXPECT_LT(took, seconds(6));
    }
    unlink(log.c_str());
    rmdir(folder.c_str());
}

}  // namespace
