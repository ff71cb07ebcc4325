// The fetchwell program on a bus of the test's own, which stops and starts
// again under it as the device's bus does when it is restarted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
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
using namespace std::chrono_literals;

using fetchwelltest::kService;
const char* const kAddressLine = "VESK_BUS_ADDRESS=";

// A bus daemon in a folder of the test's own, run by scripts/bus.
class PrivateBus {
public:
    explicit PrivateBus(std::string folder) : folder_(std::move(folder)) {}
    ~PrivateBus() { Stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; its address, or "" when it did not start.
    std::string Start() {
        ChildProcess script({PAGORA_BUS_SCRIPT, "start", folder_});
        const std::string line = script.ReadLine(20s);
        if (script.Wait(20s) != 0 || line.compare(0, std::string(kAddressLine).size(), kAddressLine) != 0) {
            return "";
        }
        return line.substr(std::string(kAddressLine).size());
    }

    void Stop() {
        ChildProcess script({PAGORA_BUS_SCRIPT, "stop", folder_});
        script.Wait(20s);
    }

private:
    std::string folder_;
};

ChildProcess::Options OnBus(const std::string& address, bool withLog) {
    ChildProcess::Options options;
    options.withStderr = withLog;
    options.environment = {"VESK_BUS_ADDRESS=" + address};
    return options;
}

// Asks the service on `address` whether book K1 downloads, as a peer asks;
// vesk-cli's first line.
std::string AskActive(const std::string& address) {
    ChildProcess cli({VESK_CLI, "hash", kService, "active", "cdekey=K1", "cdetype=EBOK"}, OnBus(address, false));
    const std::string status = cli.ReadLine(30s);
    cli.Wait(30s);
    return status;
}

// Reads the program's lines until one holds `text`, keeping them in `seen`.
bool WaitForLine(ChildProcess& program, const std::string& text, std::string& seen, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string line = program.ReadLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (line == "<eof>" || line == "<timeout>") {
            return false;
        }
        seen += line + "\n";
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class FetchwellBusLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        fetchwelltest::PrepareDevice();
        pidFile_ = devicepath::path("/var/run/Fetchwell.pid");
    }
    void TearDown() override { unlink(pidFile_.c_str()); }

    DeviceLibrary utils_{"libtamselutils.so", TAMSELUTILS_LIBRARY};
    DeviceLibrary crash_{"libCrashnote.so", CRASHNOTE_LIBRARY};
    fetchwelltest::TempDir dir_;
    std::string pidFile_;
};

// The bus stops and starts again under a running service: the service says
// why and ends with a failure status, leaving its guard, so that its
// supervisor starts it again; started again, it serves on the new bus.
TEST_F(FetchwellBusLossTest, ALostBusEndsTheServiceForItsSupervisorToStartAgain) {
    PrivateBus bus(dir_.file("bus"));
    const std::string first = bus.Start();
    ASSERT_NE(first, "");
    ChildProcess service({FETCHWELL}, OnBus(first, true));
    ASSERT_TRUE(service.started());
    std::string seen;
    ASSERT_TRUE(WaitForLine(service, "Successfully able to register the Transport adaptor callbacks", seen, 30s))
        << seen;
    ASSERT_EQ(AskActive(first), "status 0");

    bus.Stop();
    const std::string second = bus.Start();
    ASSERT_NE(second, "");
    // The connection's close is told within a second or so; the rest is a loaded machine's
    // margin.
    EXPECT_TRUE(WaitForLine(service, "Lost the device bus: exiting, to be started again on the new one", seen, 30s))
        << seen;
    EXPECT_EQ(service.Wait(30s), 255) << seen;
    EXPECT_FALSE(fs::exists(pidFile_)) << "the guard stays taken";

    ChildProcess again({FETCHWELL}, OnBus(second, true));
    ASSERT_TRUE(WaitForLine(again, "Successfully able to register the Transport adaptor callbacks", seen, 30s))
        << seen;
    EXPECT_EQ(AskActive(second), "status 0");
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(20s), 0);
}

}  // namespace
