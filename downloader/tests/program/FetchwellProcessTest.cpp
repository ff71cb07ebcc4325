// The fetchwell program started as the device starts it, inside the build's
// device root: its guard, its signals and its start-up failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DeviceLibrary.h"
#include "FetchwellOnDevice.h"
#include "TestSupport.h"
#include "devicepath/DevicePath.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::DeviceLibrary;
using fetchwelltest::Content;
using namespace std::chrono_literals;

using fetchwelltest::kService;

class FetchwellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::string(devicepath::root()), "") << "needs a build with DEVICE_ROOT set";
        ASSERT_TRUE(bus_.started()) << "no bus of the test's own";
        fs::create_directories(devicepath::path("/var/run"));
        pidFile_ = devicepath::path("/var/run/Fetchwell.pid");
        unlink(pidFile_.c_str());
    }

    void TearDown() override { unlink(pidFile_.c_str()); }

    static ChildProcess::Options WithLog(std::vector<std::string> environment = {}) {
        ChildProcess::Options options;
        options.withStderr = true;
        options.environment = std::move(environment);
        return options;
    }

    // Reads the program's lines until one holds `text`; every line read is
    // kept in `seen` for the failure message.
    static bool WaitForLine(ChildProcess& program, const std::string& text, std::string& seen,
                            std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            const std::string line = program.ReadLine(left);
            if (line == "<eof>" || line == "<timeout>") {
                return false;
            }
            seen += line + "\n";
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
    }

    // Everything the program still writes, once it has ended.
    static std::string Rest(ChildProcess& program) {
        std::string rest;
        for (std::string line = program.ReadLine(20s); line != "<eof>" && line != "<timeout>";
             line = program.ReadLine(20s)) {
            rest += line + "\n";
        }
        return rest;
    }

    // First, so that it goes last, after every program on it.
    fetchwelltest::ProgramBus bus_;
    DeviceLibrary utils_{"libtamselutils.so", TAMSELUTILS_LIBRARY};
    DeviceLibrary crash_{"libCrashnote.so", CRASHNOTE_LIBRARY};
    std::string pidFile_;
};

TEST_F(FetchwellProcessTest, AnnouncesItselfHearsMemoryEventsAndStopsOnSigterm) {
    ChildProcess watch({VESK_CLI, "watch", kService, "download_manager_started"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess service({FETCHWELL}, WithLog());
    ASSERT_TRUE(service.started());
    EXPECT_EQ(watch.ReadLine(20s), std::string("event\t") + kService + "\tdownload_manager_started");
    std::string seen;
    ASSERT_TRUE(WaitForLine(service, "Successfully able to register the Transport adaptor callbacks", seen)) << seen;
    EXPECT_EQ(Content(pidFile_), std::to_string(service.pid()) + "\n");

    ChildProcess monitor({VESK_CLI, "--as", "com.tamsel.pmond", "send", "systemMemoryLow"});
    EXPECT_EQ(monitor.Wait(), 0);
    EXPECT_TRUE(WaitForLine(service, "received memory event: systemMemoryLow", seen)) << seen;

    service.Signal(SIGTERM);
    EXPECT_TRUE(WaitForLine(service, "received signal:  15", seen)) << seen;
    EXPECT_TRUE(WaitForLine(service, "Received signal: 15. Terminating the process.", seen)) << seen;
    EXPECT_TRUE(WaitForLine(service, "Exiting Process", seen)) << seen;
    EXPECT_EQ(service.Wait(20s), 0);
    EXPECT_FALSE(fs::exists(pidFile_));
}

// A supervisor may stop the service before it has set up its signals. The
// recording guard library writes to a pipe nobody reads yet, so the program
// waits inside its guard's check, before its handler exists; the stop comes
// there and still ends it with status 0 once it runs.
TEST_F(FetchwellProcessTest, AStopBeforeTheSignalsAreSetUpEndsWithStatus0) {
    const std::string record = devicepath::path("/tmp/fetchwell-guard-pipe");
    fs::create_directories(devicepath::path("/tmp"));
    unlink(record.c_str());
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    DeviceLibrary utils("libtamselutils.so", FAKE_TAMSELUTILS);
    ChildProcess service({FETCHWELL}, WithLog({"STAVELY_FAKE_LOG=" + record, "STAVELY_FAKE_CHECK=7"}));
    ASSERT_TRUE(service.started());
    const std::string wchan = "/proc/" + std::to_string(service.pid()) + "/wchan";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Content(wchan) != "wait_for_partner") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never waited on the pipe";
        std::this_thread::sleep_for(1ms);
    }
    service.Signal(SIGTERM);
    // Time for a signal with its default action to end the program.
    std::this_thread::sleep_for(200ms);
    // Held open until the program ends, so that its later records pass too.
    const int reader = open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string seen;
    EXPECT_TRUE(WaitForLine(service, "Received signal: 15. Terminating the process.", seen)) << seen;
    EXPECT_EQ(service.Wait(20s), 0) << seen << Rest(service);
    close(reader);
    unlink(record.c_str());
}

TEST_F(FetchwellProcessTest, ASecondInstanceLeavesTheFirstInCharge) {
    ChildProcess watch({VESK_CLI, "watch", kService, "download_manager_started"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess first({FETCHWELL}, WithLog());
    ASSERT_EQ(watch.ReadLine(20s), std::string("event\t") + kService + "\tdownload_manager_started");

    ChildProcess second({FETCHWELL}, WithLog());
    EXPECT_EQ(second.Wait(20s), 255);
    const std::string output = Rest(second);
    EXPECT_NE(output.find("initialized process fid: -1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("cleaned process fid: -1\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("registerSystemSingnals"), std::string::npos) << output;
    EXPECT_EQ(Content(pidFile_), std::to_string(first.pid()) + "\n");

    // The first still holds the service and answers on it.
    ChildProcess query({VESK_CLI, "hash", kService, "active", "cdekey=K1", "cdetype=EBOK"});
    EXPECT_EQ(query.ReadLine(), "status 0");
    EXPECT_EQ(query.Wait(), 0);

    first.Signal(SIGINT);
    std::string seen;
    EXPECT_TRUE(WaitForLine(first, "Received signal: 2. Terminating the process.", seen)) << seen;
    EXPECT_EQ(first.Wait(20s), 0);
    EXPECT_FALSE(fs::exists(pidFile_));
}

TEST_F(FetchwellProcessTest, AFailedStartUpEndsWith255AndLeavesNoGuard) {
    const std::string record = devicepath::path("/tmp/fetchwell-fake-guard.txt");
    fs::create_directories(devicepath::path("/tmp"));
    const struct {
        const char* name;
        const char* utils;  // the utility library put in place; "" for none
        const char* crash;  // the crash-dump library put in place; "" for none
        std::vector<std::string> environment;
        const char* logged;
        const char* fakeCalls;  // what the recording library saw; null: not used
    } cases[] = {
        {"no utility library", "", CRASHNOTE_LIBRARY, {}, "Failed to load library", nullptr},
        {"no clean function", FAKE_TAMSELUTILS_NO_CLEAN, CRASHNOTE_LIBRARY,
         {"STAVELY_FAKE_LOG=" + record, "STAVELY_FAKE_CHECK=7"}, "Failed to load method", "check "},
        {"no crash-dump library", TAMSELUTILS_LIBRARY, "", {}, "Failed to load library", nullptr},
        {"no bus", TAMSELUTILS_LIBRARY, CRASHNOTE_LIBRARY,
         {"VESK_BUS_ADDRESS=unix:path=/nonexistent/fetchwell-bus"},
         "Error in getting vesk handler: com.zentro.pagoracontentdownloadmanager", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(record.c_str());
        DeviceLibrary utils("libtamselutils.so", c.utils);
        DeviceLibrary crash("libCrashnote.so", c.crash);
        ChildProcess service({FETCHWELL}, WithLog(c.environment));
        EXPECT_EQ(service.Wait(20s), 255);
        const std::string output = Rest(service);
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        EXPECT_EQ(output.find("download_manager_started"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(pidFile_)) << output;
        if (c.fakeCalls != nullptr) {
            // The check ran before the missing clean function was noticed,
            // and nothing was cleaned.
            EXPECT_EQ(Content(record), "check " + pidFile_ + " 7\n");
        }
    }
    unlink(record.c_str());
}

}  // namespace
