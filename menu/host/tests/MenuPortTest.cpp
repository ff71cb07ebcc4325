// The menu program and its messaging port when someone else holds the port
// at start, and when a new menu starts the moment the last one's pid file
// goes: the menu either answers the reader or ends with a failure status,
// never runs on without a listening port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSetup.h"
#include "Process.h"
#include "devicepath/DevicePath.h"
#include "fakehttp/FakeProgram.h"

namespace {

using corvanetest::Process;
using corvanetest::readFile;
using corvanetest::waitForText;
using namespace std::chrono_literals;

constexpr int kMenuPort = 12608;
// Start-up under the sanitizers takes a while.
constexpr auto kStartTime = 60s;
constexpr auto kStepTime = 20s;
const char* const kBindFailed = "Can't start server12608";

sockaddr_in menuAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kMenuPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The menu's port taken by another program's listening socket.
class PortHolder {
public:
    PortHolder() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = menuAddress();
        held_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0;
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Whether anything takes connections on the menu's port right now.
bool portAnswers() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = menuAddress();
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The HTTP status of one request the way the reader sends it; 0 when none
// came.
int askStatus(const std::string& event) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const sockaddr_in address = menuAddress();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 0;
    }
    const std::string body = R"({"jsonrpc":"2.0","id":1})";
    const std::string request = "GET /api HTTP/1.1\r\nHost: 127.0.0.1:12608\r\neventName: " + event +
                                "\r\nsenderPort: 12606\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[512];
        ssize_t got = 0;
        while (answer.size() < 12 && (got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 && answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds every = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

class MenuPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* unsafe = corvanetest::unsafeBuildForDeviceTests()) {
            GTEST_SKIP() << unsafe;
        }
        if (const char* missing = corvanetest::missingDeviceServices()) {
            FAIL() << missing;
        }
        for (const char* folder : {"/tmp", "/var/run", "/var/local", "/var/local/wpp"}) {
            corvanetest::makeSharedFolder(devicepath::path(folder));
        }
        log_ = devicepath::path("/tmp/Glyphora_log.txt");
        pidFile_ = devicepath::path("/var/run/Glyphora.pid");
        unlink(log_.c_str());
        unlink(pidFile_.c_str());
        // No cached book: the menu waits in IDLE for the reader.
        unlink(devicepath::path("/var/local/wpp/getBookOpenParams.json").c_str());
        ASSERT_TRUE(
            corvanetest::placeFile(TAMSELUTILS_LIBRARY, devicepath::path("/usr/lib/libtamselutils.so")));

        std::string pattern = ::testing::TempDir() + "glyphora-port-test-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        reader_ = std::make_unique<fakehttp::FakeProgram>(
            std::vector<std::string>{FAKE_READER, "--port", "12606", "--record", folder_ + "/reader.txt"});
        ASSERT_TRUE(reader_->running());
        metrics_ = std::make_unique<fakehttp::FakeProgram>(
            std::vector<std::string>{FAKE_METRICSD, "--record", folder_ + "/metrics.txt", "--port", "7668"});
        ASSERT_TRUE(metrics_->running());
    }

    void TearDown() override {
        menu_.reset();
        reader_.reset();
        metrics_.reset();
        if (!folder_.empty()) {
            std::system(("rm -rf '" + folder_ + "'").c_str());
        }
        unlink(pidFile_.c_str());
    }

    std::unique_ptr<Process> startMenu() {
        return std::make_unique<Process>(std::vector<std::string>{GLYPHORA_PROGRAM, "--home", GLYPHORA_HOME}, true);
    }

    // Until the menu has handed its lifecycle the end of its start.
    bool started(Process& menu) {
        std::string line;
        while (menu.readLine(line, kStartTime)) {
            if (line.find("reacNativeApp: End") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool holdsPidFile(const Process& menu) {
        return readFile(pidFile_).find(std::to_string(menu.pid())) != std::string::npos;
    }

    std::unique_ptr<Process> menu_;
    std::unique_ptr<fakehttp::FakeProgram> reader_;
    std::unique_ptr<fakehttp::FakeProgram> metrics_;
    std::string folder_;
    std::string log_;
    std::string pidFile_;
};

TEST_F(MenuPortTest, APortHeldAtStartIsTakenOnceItIsFreeAndTheMenuAnswers) {
    PortHolder holder;
    ASSERT_TRUE(holder.held());
    menu_ = startMenu();
    ASSERT_TRUE(waitForText(log_, kBindFailed, kStartTime, menu_.get())) << readFile(log_);
    holder.release();

    ASSERT_TRUE(started(*menu_)) << readFile(log_);
    ASSERT_TRUE(waitForText(log_, "Receive Event INIT_FINISHED", kStepTime, menu_.get())) << readFile(log_);
    EXPECT_EQ(askStatus("GetOpenBookParams"), 200) << readFile(log_);

    kill(menu_->pid(), SIGTERM);
    const int status = menu_->waitForExit(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MenuPortTest, APortThatStaysTakenEndsTheMenuWithAFailureStatus) {
    PortHolder holder;
    ASSERT_TRUE(holder.held());
    menu_ = startMenu();
    const int status = menu_->waitForExit(kStartTime);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << readFile(log_);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string log = readFile(log_);
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot listen on the messaging port 12608"), std::string::npos) << log;
    EXPECT_NE(log.find("Start-up failed: cannot listen on the messaging port 12608"), std::string::npos) << log;
    // Gone with the menu, so that the next start is not refused.
    EXPECT_NE(access(pidFile_.c_str(), F_OK), 0) << readFile(pidFile_);
}

TEST_F(MenuPortTest, ARestartTheMomentThePidFileGoesAnswers) {
    menu_ = startMenu();
    ASSERT_TRUE(started(*menu_)) << readFile(log_);
    ASSERT_TRUE(waitForText(log_, "Receive Event INIT_FINISHED", kStepTime, menu_.get())) << readFile(log_);
    ASSERT_TRUE(waitFor([&] { return holdsPidFile(*menu_); }, kStepTime)) << readFile(pidFile_);
    ASSERT_EQ(askStatus("GetOpenBookParams"), 200) << readFile(log_);

    kill(menu_->pid(), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return access(pidFile_.c_str(), F_OK) != 0; }, kStepTime, 1ms))
        << readFile(pidFile_);
    // The port was given up before the pid file.
    EXPECT_FALSE(portAnswers()) << "the menu still listens after its pid file went";
    const std::size_t logBefore = readFile(log_).size();
    std::unique_ptr<Process> next = startMenu();

    const int status = menu_->waitForExit(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(started(*next)) << readFile(log_);
    ASSERT_TRUE(waitFor([&] { return holdsPidFile(*next); }, kStepTime)) << readFile(pidFile_);
    EXPECT_EQ(askStatus("GetOpenBookParams"), 200) << readFile(log_);
    EXPECT_EQ(readFile(log_).find(kBindFailed, logBefore), std::string::npos) << readFile(log_).substr(logBefore);

    kill(next->pid(), SIGTERM);
    const int nextStatus = next->waitForExit(10s);
    ASSERT_TRUE(WIFEXITED(nextStatus)) << nextStatus;
    EXPECT_EQ(WEXITSTATUS(nextStatus), 0);
}

}  // namespace
