// The menu program on a bus of the test's own, which is restarted or stalled
// under it as the device's bus daemon may be.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "PrivateBus.h"
#include "ProgramFixture.h"

namespace {

using namespace glyphoratest;
using Clock = std::chrono::steady_clock;

const char* const kLostLine = "Lost the device bus: exiting, to be started again on the new one";

class ProgramBusLossTest : public ProgramTest {
protected:
    // The menu with a cached book, so that the presets library is open, on
    // the test's own bus; false when it did not reach IDLE.
    void startMenuOnBus(const std::string& address) {
        startFakes();
        writeContext();
        menu_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/env", "VESK_BUS_ADDRESS=" + address, kProgram, "--home", kHome},
            true);
        ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
        ASSERT_TRUE(waitForLog("State transition from INIT to IDLE", kStepTime)) << readFile(log_);
    }

    privatebus::PrivateBus bus_{PAGORA_BUS_SCRIPT};
};

// The bus daemon restarted on its address: the menu's name and its
// subscriptions ("zvJustify", "FontsUpdate") went with the old one. The menu
// ends through SHUTDOWN as for a stop, closing the presets library once,
// with its line and a failure status, and leaves its pid file for the next
// start.
TEST_F(ProgramBusLossTest, ALostBusEndsTheMenuThroughItsShutdownForItsSupervisor) {
    const std::string address = bus_.start();
    ASSERT_NE(address, "") << "no bus daemon";
    ASSERT_NO_FATAL_FAILURE(startMenuOnBus(address));

    bus_.stop();
    ASSERT_NE(bus_.start(), "") << "the bus did not start again";
    // The connection's close is told within a second or so; the rest is a loaded
    // machine's margin.
    EXPECT_TRUE(waitForLog(kLostLine, 30s)) << readFile(log_);
    const int status = menu_->waitForExit(kStepTime);
    ASSERT_NE(status, -1) << "still running\n" << readFile(log_);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << readFile(log_);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string log = readFile(log_);
    EXPECT_EQ(count(log, kLostLine), 1u) << log;
    EXPECT_NE(log.find("Receive Event TERMINATION_SIGNAL, State transition from IDLE to SHUTDOWN"), std::string::npos)
        << log;
    EXPECT_EQ(count(log, "PagoraSDKWrapper::prepareForShutdown closing SDK"), 1u) << log;
    EXPECT_FALSE(fs::exists(pidFile_)) << "the pid file stays";
}

// A stop while the bus is stalled: the stop is not held up by it, and a
// stalled bus is no lost one. A stop that asked the stalled bus anything
// would wait for the bus call's time-out (20 s); a sanitizer build's end on
// a busy machine takes a second or more of its own.
TEST_F(ProgramBusLossTest, AStopWhileTheBusIsStalledEndsTheMenuAtOnce) {
    const std::string address = bus_.start();
    ASSERT_NE(address, "") << "no bus daemon";
    ASSERT_NO_FATAL_FAILURE(startMenuOnBus(address));

    ASSERT_TRUE(bus_.stall());
    // Stalled for a while, as a busy daemon may be.
    std::this_thread::sleep_for(3s);
    const Clock::time_point signalled = Clock::now();
    const int status = terminateMenu(kStepTime);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    bus_.resume();
    ASSERT_NE(status, -1) << "still running\n" << readFile(log_);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << readFile(log_);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(log_);
    EXPECT_LT(took.count(), 5000) << "ms from the stop to the end";
    EXPECT_EQ(readFile(log_).find(kLostLine), std::string::npos) << readFile(log_);
}

}  // namespace
