// The three long-running programs on the device bus (the settings menu, an
// application launched with the app manager, the download service), each
// on a bus of the test's own, started as their supervisor starts them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateBus.h"
#include "Process.h"
#include "ThreadRuns.h"
#include "devicepath/DevicePath.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvanetest::Process;
using corvanetest::readFile;

// Start-up under the sanitizers takes a while.
constexpr auto kStartTime = 60s;
const std::string kVeskCli = VESK_CLI;

enum class Program { Menu, Launcher, DownloadService };

struct Row {
    const char* name;
    Program program;
    std::vector<std::string> command;
    const char* log;      // the program's own log under the device root; "" for standard error only
    const char* pidFile;  // under the device root
    const char* noBus;    // what it says when it starts with no bus
    int noBusStatus;      // and the status it ends with then
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ProgramsOnTheBus : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        if (std::string(devicepath::root()).empty()) {
            GTEST_SKIP() << "needs a build with DEVICE_ROOT set; it would write the device's own files";
        }
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the display that scripts/test starts";
        for (const char* folder : {"/tmp", "/var/run", "/var/local", "/var/local/wpp", "/proc"}) {
            corvanetest::makeSharedFolder(devicepath::path(folder));
        }
        // The guard's and the crash handler's libraries load from fixed
        // device paths.
        ASSERT_TRUE(corvanetest::placeFile(TAMSELUTILS_LIBRARY, devicepath::path("/usr/lib/libtamselutils.so")));
        ASSERT_TRUE(corvanetest::placeFile(CRASHNOTE_LIBRARY, devicepath::path("/usr/lib/libCrashnote.so")));
        log_ = *GetParam().log != '\0' ? devicepath::path(GetParam().log) : "";
        pidFile_ = devicepath::path(GetParam().pidFile);
        unlink(pidFile_.c_str());
        if (!log_.empty()) {
            unlink(log_.c_str());
        }
        stderr_ = bus_.home() + "/stderr.txt";

        const std::string started = bus_.start();
        ASSERT_NE(started, "") << "no bus daemon";
        // As a supervisor names the bus: by its socket alone, which every
        // daemon started on it serves.
        address_ = started.substr(0, started.find(",guid="));
    }

    void TearDown() override {
        program_.reset();
        appManager_.reset();
        if (!pidFile_.empty()) {
            unlink(pidFile_.c_str());
        }
    }

    // Starts the program on the test's bus, its standard error appended to
    // a file of the test's.
    void start() {
        std::vector<std::string> argv = {"/bin/sh",      "-c", "f=$1; shift; exec \"$@\" 2>>\"$f\"",
                                         "sh",           stderr_, "/usr/bin/env",
                                         "VESK_BUS_ADDRESS=" + address_};
        argv.insert(argv.end(), GetParam().command.begin(), GetParam().command.end());
        program_ = std::make_unique<Process>(argv, false);
    }

    // What the program said: its log and its standard error.
    std::string said() const { return (log_.empty() ? "" : readFile(log_)) + readFile(stderr_); }

    std::vector<std::string> onBus(std::vector<std::string> command) const {
        command.insert(command.begin(), {"/usr/bin/env", "VESK_BUS_ADDRESS=" + address_});
        return command;
    }

    bool saysWithin(const std::string& text, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (said().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Waits until the program serves on the bus, as its peers see it.
    void expectServing() {
        switch (GetParam().program) {
        case Program::Menu:
            ASSERT_TRUE(saysWithin("State transition from INIT to IDLE", kStartTime)) << said();
            break;
        case Program::Launcher:
            ASSERT_TRUE(appManager_->waitForLine("set\trunresult\ts:0:com.tamsel.demoapp", kStartTime)) << said();
            break;
        case Program::DownloadService:
            ASSERT_TRUE(saysWithin("Successfully able to register the Transport adaptor callbacks", kStartTime))
                << said();
            break;
        }
    }

    // Something a peer sends on the bus reaches the program and is answered.
    void expectHearing() {
        switch (GetParam().program) {
        case Program::Menu:
            ASSERT_EQ(corvanetest::runToEnd(onBus({kVeskCli, "--as", "com.tamsel.zvr", "send", "zvJustify", "abc"}),
                                            kStartTime),
                      0);
            EXPECT_TRUE(saysWithin("zvJustify abc not applied", kStartTime)) << said();
            break;
        case Program::Launcher:
            for (const char* order : {"load", "go"}) {
                ASSERT_EQ(corvanetest::runToEnd(
                              onBus({kVeskCli, "set", "com.tamsel.demoapp", order, "com.example.demo"}), kStartTime),
                          0);
                EXPECT_TRUE(appManager_->waitForLine(std::string("set\t") + order + "result\ts:com.example.demo:0",
                                                     kStartTime))
                    << said();
            }
            break;
        case Program::DownloadService: {
            Process peer(onBus({kVeskCli, "hash", "com.zentro.pagoracontentdownloadmanager", "active",
                                "cdekey=K1", "cdetype=EBOK"}),
                         true);
            std::string status;
            ASSERT_TRUE(peer.readLine(status, kStartTime)) << said();
            EXPECT_EQ(status, "status 0") << said();
            break;
        }
        }
    }

    // Starts the program on the running bus (the launcher with the app
    // manager it reports to) and waits until it serves and hears.
    void startServingAndHearing() {
        if (GetParam().program == Program::Launcher) {
            appManager_ = std::make_unique<Process>(onBus({kVeskCli, "own", "com.tamsel.appmgrd"}), true);
            ASSERT_TRUE(appManager_->waitForLine("ready", kStartTime));
        }
        start();
        ASSERT_NO_FATAL_FAILURE(expectServing());
        ASSERT_NO_FATAL_FAILURE(expectHearing());
    }

    privatebus::PrivateBus bus_{PAGORA_BUS_SCRIPT};
    std::string address_;
    std::string log_;
    std::string stderr_;
    std::string pidFile_;
    std::unique_ptr<Process> program_;
    std::unique_ptr<Process> appManager_;
};

// Started while its bus is not there (a supervisor that starts it again at
// once while the daemon comes back), a program would serve without its name
// and never hear its peers. It ends within seconds, saying why, with the
// failure status its supervisor knows it by and without its pid file;
// started again once the bus is there, it serves and hears.
TEST_P(ProgramsOnTheBus, StartedWithNoBusItEndsAndStartedAgainOnTheBusItHears) {
    bus_.stop();
    start();
    const int status = program_->waitForExit(kStartTime);
    ASSERT_NE(status, -1) << "still running without its bus\n" << said();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said();
    EXPECT_EQ(WEXITSTATUS(status), GetParam().noBusStatus) << said();
    EXPECT_NE(said().find(GetParam().noBus), std::string::npos) << said();
    EXPECT_FALSE(fs::exists(pidFile_)) << "the pid file stays";

    ASSERT_NE(bus_.start(), "") << "the bus did not start again";
    startServingAndHearing();
}

// Idle on the bus, a program sleeps: nothing asks the bus on a timer, the
// connection tells its loss. The goal is at most 30 runs a minute in all its
// threads; a watch that asked every 2 s ran about 150.
TEST_P(ProgramsOnTheBus, IdleOnTheBusItSleeps) {
    ASSERT_NO_FATAL_FAILURE(startServingAndHearing());
    // What the start-up and the peer's request left to settle.
    std::this_thread::sleep_for(3s);

    constexpr auto kStretch = 20s;
    const long runs = threadruns::runsWhileIdle(program_->pid(), kStretch);
    ASSERT_NE(runs, -1) << "the program ended\n" << said();
    EXPECT_LE(runs, threadruns::kIdleRunsPerMinute * kStretch.count() / 60) << "runs in " << kStretch.count() << " s";
    std::printf("%s idle on the bus: %ld runs in %lld s\n", GetParam().name, runs,
                static_cast<long long>(kStretch.count()));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramsOnTheBus,
    ::testing::Values(Row{"Menu", Program::Menu, {GLYPHORA_PROGRAM, "--home", GLYPHORA_HOME}, "/tmp/Glyphora_log.txt",
                          "/var/run/Glyphora.pid", "start-up failed: cannot reach the device bus", 1},
                      Row{"Launcher", Program::Launcher, {CORVANE_DEMO_LINK, "--home", CORVANE_DEMO_HOME},
                          "/tmp/demoapp_log.txt", "/var/run/demoapp.pid", "start-up failed: cannot reach the device bus", 1},
                      Row{"DownloadService", Program::DownloadService, {FETCHWELL}, "", "/var/run/Fetchwell.pid",
                          "Error in getting vesk handler", 255}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
