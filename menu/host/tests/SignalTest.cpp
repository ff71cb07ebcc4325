// The signal paths, through a harness process holding the application object.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "Process.h"

namespace {

using std::chrono::seconds;

class SignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)";
        std::string folder = ::testing::TempDir() + "glyphora-signals-XXXXXX";
        ASSERT_NE(mkdtemp(&folder[0]), nullptr);
        folder_ = folder;
        logPath_ = folder_ + "/log.txt";
    }

    void TearDown() override {
        unlink(logPath_.c_str());
        rmdir(folder_.c_str());
    }

    std::unique_ptr<corvanetest::Process> start(const std::string& closeStep) {
        auto process = std::make_unique<corvanetest::Process>(
            std::vector<std::string>{GLYPHORA_SIGNAL_HARNESS, closeStep, logPath_}, true);
        EXPECT_TRUE(process->waitForLine("ready", seconds(30))) << "the harness did not reach IDLE";
        return process;
    }

    // Every line the harness still printed, up to its end.
    static std::vector<std::string> rest(corvanetest::Process& process) {
        std::vector<std::string> lines;
        std::string line;
        while (process.readLine(line, seconds(5))) {
            lines.push_back(line);
        }
        return lines;
    }

    // How often the log holds message as a whole line at level 10.
    int logCount(const std::string& message) const {
        std::ifstream in(logPath_);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        const std::string needle = " (10) " + message + "\n";
        int count = 0;
        for (std::string::size_type at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }

    std::string folder_;
    std::string logPath_;
};

TEST_F(SignalTest, TerminationSignalsShutDownGracefully) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::unique_ptr<corvanetest::Process> harness = start("close");
        ASSERT_EQ(kill(harness->pid(), sig), 0);
        EXPECT_EQ(rest(*harness), (std::vector<std::string>{"shutdown handlers ran", "main loop ended"}));
        const int status = harness->waitForExit(seconds(10));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(logCount("SIGTERM or SIGINT received, signalNum:" + std::to_string(sig) + "  gracefully terminate"),
                  1);
        EXPECT_EQ(logCount("Receive Event TERMINATION_SIGNAL, State transition from IDLE to SHUTDOWN"), 1);
        unlink(logPath_.c_str());
    }
}

TEST_F(SignalTest, AbnormalSignalsCloseOnceAndExitWithTheirNumber) {
    for (int sig : {SIGSEGV, SIGABRT, SIGILL, SIGFPE}) {
        SCOPED_TRACE(sig);
        std::unique_ptr<corvanetest::Process> harness = start("close");
        ASSERT_EQ(kill(harness->pid(), sig), 0);
        const int status = harness->waitForExit(seconds(10));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), sig);
        EXPECT_EQ(rest(*harness), std::vector<std::string>{"close step ran"});
        EXPECT_EQ(logCount("Abnormal termination signal " + std::to_string(sig) +
                           " received, try best to close SDK"),
                  1);
        unlink(logPath_.c_str());
    }
}

TEST_F(SignalTest, FaultInsideTheCloseStepSkipsIt) {
    std::unique_ptr<corvanetest::Process> harness = start("close-faults");
    ASSERT_EQ(kill(harness->pid(), SIGSEGV), 0);
    const int status = harness->waitForExit(seconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), SIGSEGV);
    EXPECT_EQ(rest(*harness), std::vector<std::string>{"close step ran"});
    EXPECT_EQ(logCount("Abnormal termination signal 11 received, try best to close SDK"), 2);
}

TEST_F(SignalTest, HangingCloseStepStillEndsTheProcess) {
    std::unique_ptr<corvanetest::Process> harness = start("close-hangs");
    ASSERT_EQ(kill(harness->pid(), SIGSEGV), 0);
    // The bound is 2 s; the limit here only keeps a broken bound from
    // holding the suite.
    const int status = harness->waitForExit(seconds(20));
    ASSERT_NE(status, -1) << "the process hung in its close step";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), SIGSEGV);
    EXPECT_EQ(rest(*harness), std::vector<std::string>{"close step ran"});
    EXPECT_EQ(logCount("Abnormal termination signal 11 received, try best to close SDK"), 1);
}

}  // namespace
