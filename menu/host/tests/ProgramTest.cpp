// The menu program started as the device starts it (ProgramFixture.h): its
// start, the reader's requests, its peers' failures and hostile peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSetup.h"
#include "Process.h"
#include "ProgramFixture.h"
#include "devicepath/DevicePath.h"
#include "fakehttp/FakeProgram.h"
#include "fakehttp/ProgramRun.h"
#include "utils/json/JsonContainer.h"

namespace {

using namespace glyphoratest;

// A port that takes connections and never answers: a metrics daemon that
// hangs.
class SilentPort {
public:
    explicit SilentPort(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
    }
    ~SilentPort() { close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST_F(ProgramTest, StartsWithoutContextAndHoldsThePidFile) {
    startFakes();
    startMenu();
    const std::vector<std::string> lines = startUpLines();
    const std::vector<std::string> expected = {"Main: Start", "Native: Start",       "Native: End",
                                               "JS: Start",   "JS: End",             "reacNativeApp: Start",
                                               "reacNativeApp: End"};
    ASSERT_EQ(lines.size(), expected.size()) << readFile(log_);
    static const std::regex kStamp("^[0-9]+\\.[0-9]{6}: (.*)$");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, kStamp)) << lines[i];
        EXPECT_EQ(match[1], expected[i]);
    }

    EXPECT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);
    EXPECT_NE(readFile(log_).find("Build at "), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return readFile(pidFile_).find(std::to_string(menu_->pid())) != std::string::npos; },
                        kStepTime))
        << "pid file: " << readFile(pidFile_);

    const int status = terminateMenu(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramTest, ReaderOpensTheMenuAndAChangeReachesTheReaderAndOutlivesARestart) {
    startFakes();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);

    writeContext();
    const Reply params = ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})");
    ASSERT_EQ(params.status, 200) << params.body;
    JsonContainer paramsReply = JsonContainer::parseJson(params.body);
    EXPECT_TRUE(paramsReply["params"].isValue()) << params.body;

    const Reply open = ask("OpenAaDialog", R"({"jsonrpc":"2.0","id":2})");
    ASSERT_EQ(open.status, 200) << open.body;
    EXPECT_TRUE(JsonContainer::parseJson(open.body)["result"].getValue<bool>()) << open.body;

    // The bundle, once shown, reads the settings, changes the font size and
    // sends the menu back to the background.
    ASSERT_TRUE(waitForLog("menu: onLifecycleStateChanged {\"showUI\":true}", kStepTime)) << readFile(log_);
    ASSERT_TRUE(waitForLog("menu: changeSetting 5 ", kStepTime)) << readFile(log_);
    std::smatch match;
    const std::string log = readFile(log_);
    ASSERT_TRUE(std::regex_search(log, match, std::regex("menu: changeSetting 5 ([0-9]+)")));
    const int screenSize = std::stoi(match[1]);
    EXPECT_NE(log.find("menu: init {"), std::string::npos);
    // The screens count sizes from 1, the reader from 0.
    EXPECT_TRUE(waitFor([&] { return lastFontSizeToReader() == screenSize - 1; }, kStepTime))
        << readFile(readerRecord_);
    EXPECT_TRUE(waitForLog("menu: onLifecycleStateChanged {\"showUI\":false}", kStepTime)) << readFile(log_);
    EXPECT_TRUE(waitForText(metricsRecord_, "pagora_open_aamenu_v2", kStepTime)) << readFile(metricsRecord_);
    EXPECT_NE(readFile(metricsRecord_).find("success"), std::string::npos) << readFile(metricsRecord_);

    int status = terminateMenu(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(log_).find("SIGTERM or SIGINT received, signalNum:15  gracefully terminate"),
              std::string::npos);

    // The change is the user's now: a new start on the same context tells
    // the reader the changed size at once.
    const std::size_t before = readerEvents("OnAaSettingChanged").size();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    EXPECT_TRUE(waitFor(
        [&] {
            return readerEvents("OnAaSettingChanged").size() > before && lastFontSizeToReader() == screenSize - 1;
        },
        kStepTime))
        << readFile(readerRecord_);
    status = terminateMenu(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramTest, EndsSoonAfterItsBoundedWaitsWhenReaderAndMetricsDaemonNeverAnswer) {
    startFakes(false);
    SilentPort metrics(7668);
    ASSERT_TRUE(metrics.bound());
    writeContext();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    // The start-up report to the silent reader holds the lifecycle in INIT
    // until the request gives up.
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);
    const Reply open = ask("OpenAaDialog", R"({"jsonrpc":"2.0","id":2})");
    EXPECT_EQ(open.status, 200) << open.body;
    ASSERT_TRUE(waitForLog("menu: changeSetting 5 ", kStepTime)) << readFile(log_);

    // The change in flight makes the custom preset, and its flush to the
    // reader gives up after its 6 s (its metric records wait on a thread of
    // their own). Every wait is bounded, so the end comes soon after.
    const auto before = std::chrono::steady_clock::now();
    const int status = terminateMenu(20s);
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, 12s);
}

// A metrics daemon that takes connections and never answers: every record
// of the presets library waits on it, but never on the main loop. One post
// that waited there would alone take its 2 s give-up time, so that is the
// bound of the answer. The second book open leaves three records waiting,
// 2 s each, and opening the menu on it adds the menu's own: an end that
// waited for them would take 6 s or more, where a loaded machine can take a
// sanitizer build of the menu past 1 s on its own.
TEST_F(ProgramTest, ASilentMetricsDaemonHoldsUpNeitherTheNextBookNorTheEnd) {
    startFakes(true, false);
    SilentPort metrics(7668);
    ASSERT_TRUE(metrics.bound());
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);

    writeContext();
    ASSERT_EQ(ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})").status, 200);
    ASSERT_TRUE(waitForLog("State transition from IDLE to AA_MENU_BACKGROUND", kStepTime)) << readFile(log_);
    ASSERT_EQ(ask("CloseBookNotify", R"({"jsonrpc":"2.0","id":2})").status, 200);
    ASSERT_TRUE(waitForLog("State transition from AA_MENU_BACKGROUND to IDLE", kStepTime)) << readFile(log_);

    // Another format for another reader: new user and book contexts, each
    // with its records.
    writeContext({{"\"ZV\"", "\"PDF\""}, {"reader-one", "reader-two"}});
    auto before = std::chrono::steady_clock::now();
    const Reply second = ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":3})");
    const auto answeredIn = std::chrono::steady_clock::now() - before;
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_TRUE(JsonContainer::parseJson(second.body)["params"].isValue()) << second.body;
    EXPECT_LT(answeredIn, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(answeredIn).count() << " ms";

    // The reader opens the menu on it at once, which ends the book-open
    // pause: the second book open has been handled, with its records waiting
    // on the silent daemon.
    ASSERT_EQ(ask("OpenAaDialog", R"({"jsonrpc":"2.0","id":4})").status, 200);
    ASSERT_TRUE(waitFor([&] { return count(readFile(log_), "State transition from IDLE to AA_MENU_BACKGROUND") == 2; },
                        kStepTime))
        << readFile(log_);
    before = std::chrono::steady_clock::now();
    const int status = terminateMenu(20s);
    const auto endedIn = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(endedIn, 4s) << std::chrono::duration_cast<std::chrono::milliseconds>(endedIn).count() << " ms";
}

TEST_F(ProgramTest, LogSdkTurnsTheBridgeCallLinesOff) {
    startFakes();
    writeContext();
    startMenu({"--log-sdk"});
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);
    const Reply params = ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})");
    ASSERT_EQ(params.status, 200) << params.body;
    EXPECT_EQ(count(readFile(log_), "ObjectWrapper"), 0u) << readFile(log_);
    terminateMenu(10s);

    // Without the option every call into the presets library is logged.
    unlink(log_.c_str());
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    const Reply again = ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})");
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_GT(count(readFile(log_), " Spent "), 0u) << readFile(log_);
    terminateMenu(10s);
}

TEST_F(ProgramTest, SecondInstanceExitsAndTheFirstKeepsServingWithItsPidFile) {
    startFakes();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);
    ASSERT_TRUE(waitFor([&] { return readFile(pidFile_).find(std::to_string(menu_->pid())) != std::string::npos; },
                        kStepTime))
        << "pid file: " << readFile(pidFile_);
    const std::string pidText = readFile(pidFile_);

    // With a context in place, a second menu that went on would open the
    // presets stores and report to the reader.
    writeContext();
    const int status = corvanetest::runToEnd({kProgram, "--home", kHome}, kStartTime);
    EXPECT_EQ(status, 1);
    EXPECT_NE(readFile(log_).find("Start-up failed: another instance is running or the pid file cannot be used: " +
                                  pidFile_),
              std::string::npos)
        << readFile(log_);
    EXPECT_EQ(readFile(pidFile_), pidText);
    EXPECT_TRUE(readerEvents("OnAaSettingChanged").empty()) << readFile(readerRecord_);

    const Reply params = ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})");
    ASSERT_EQ(params.status, 200) << params.body;
    EXPECT_TRUE(JsonContainer::parseJson(params.body)["params"].isValue()) << params.body;
    EXPECT_EQ(readFile(pidFile_), pidText);

    const int first = terminateMenu(10s);
    ASSERT_TRUE(WIFEXITED(first)) << first;
    EXPECT_EQ(WEXITSTATUS(first), 0);
}

TEST_F(ProgramTest, ALargeRequestAddsOnlyItsFirstKibibyteToTheLog) {
    startFakes();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);

    // As large as the messaging server takes.
    const std::string head = R"({"jsonrpc":"2.0","id":5,"params":{"fontSizeId":2},"pad":")";
    const std::string body = head + std::string(1024 * 1024 - head.size() - 2, 'a') + "\"}";
    const auto before = fs::file_size(log_);
    const Reply reply = ask("SetFontSizeId", body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Both lines of the request are written before its reply is sent.
    const std::string log = readFile(log_);
    EXPECT_LT(fs::file_size(log_) - before, 8u * 1024) << log.substr(before, 16 * 1024);
    EXPECT_NE(log.find("Message received: " + body.substr(0, 1024) + " \xE2\x80\xA6 (" +
                       std::to_string(body.size()) + " bytes)"),
              std::string::npos)
        << log.substr(before, 16 * 1024);
    EXPECT_NE(log.find("Response message: ", before), std::string::npos) << log.substr(before, 16 * 1024);
    terminateMenu(10s);
}

TEST_F(ProgramTest, ABundleThatCannotStartEndsStartUpWithItsReason) {
    const std::string registersNothing = folder_ + "/registers-nothing.js";
    {
        std::ofstream bundle(registersNothing);
        bundle << "console.log('a bundle without an application');\n";
    }
    const struct {
        std::string bundle;
        std::string reason;
    } cases[] = {
        {folder_ + "/missing.js", "Could not read JS file " + folder_ + "/missing.js"},
        {registersNothing, "Could not start application ReactNativeFrontEnd: Error: No application is registered as "
                           "ReactNativeFrontEnd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        unlink(log_.c_str());
        startMenu({"--js-file", c.bundle});
        const int status = menu_->waitForExit(kStartTime);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << readFile(log_);
        EXPECT_NE(readFile(log_).find("Start-up failed: " + c.reason), std::string::npos) << readFile(log_);
        // The guard went with the program.
        EXPECT_EQ(readFile(pidFile_), "");
    }
}

// A wrong command line is named, with the options' help, before the menu
// writes its log, takes its pid file or serves.
TEST_F(ProgramTest, WrongCommandLinesAreNamedBeforeAnythingIsWritten) {
    const std::string refused = "Glyphora: Command line option parsing failed.";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"--home", kHome, "--no-such-option"}, "Unknown option --no-such-option"},
        {{"--home", kHome, "extra"}, "Unexpected argument extra"},
        {{"--home", kHome, "--log-sdk", "more", "words"}, "Unexpected argument more"},
        {{"--skip-config", "--home"}, "Missing argument for --home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        unlink(log_.c_str());
        unlink(pidFile_.c_str());
        const ProgramRun run = RunProgram(kProgram, c.args, folder_, 30000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(refused + c.reason + "\nUsage:\n", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--log-sdk"), std::string::npos) << "the usage lists the menu's own options:\n" << run.err;
        EXPECT_NE(access(log_.c_str(), F_OK), 0) << "the log was written:\n" << readFile(log_);
        EXPECT_NE(access(pidFile_.c_str(), F_OK), 0) << "the pid file was taken";
    }
}

}  // namespace

// A device where any book was read keeps the book-open context cached, so
// the menu opens the presets library on leaving INIT; and every closed book
// brings it back to IDLE. Both entries of IDLE run the memory watchdog,
// with the limit this build gives it; the menu must still serve afterwards.
TEST_F(ProgramTest, StartedWithACachedContextStaysAliveInIdleAfterABookOpen) {
    writeContext();
    startFakes();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("State transition from INIT to IDLE", kStepTime)) << readFile(log_);

    ASSERT_EQ(ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})").status, 200);
    ASSERT_EQ(ask("OpenAaDialog", R"({"jsonrpc":"2.0","id":2})").status, 200);
    ASSERT_TRUE(waitForLog("menu: onLifecycleStateChanged {\"showUI\":false}", kStepTime)) << readFile(log_);
    ASSERT_EQ(ask("CloseBookNotify", R"({"jsonrpc":"2.0","id":3})").status, 200);
    ASSERT_TRUE(waitForLog("State transition from AA_MENU_BACKGROUND to IDLE", kStepTime)) << readFile(log_);

    // Handled on the main loop after the watchdog's entry of IDLE: had the
    // watchdog ended the menu, nothing would answer. A malformed request
    // changes no state.
    const Reply later = ask("GetOpenBookParams", "x");
    EXPECT_EQ(later.status, 200) << later.body;
    EXPECT_NE(later.body.find("\"error\""), std::string::npos) << later.body;
    EXPECT_EQ(readFile(log_).find("Memory exceed threshold"), std::string::npos) << readFile(log_);

    const int status = terminateMenu(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Hostile peers of the menu's server and of the tools' servers, which share
// its connection and body limits.
namespace {

long residentKb(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Whether this process may open `needed` more descriptors.
::testing::AssertionResult hasDescriptorRoom(long needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return ::testing::AssertionFailure() << "no limit of descriptors to read: " << errno;
    }
    std::error_code error;
    long open = 0;
    for (auto entry = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        ++open;
    }
    if (static_cast<long>(limit.rlim_cur) - open >= needed) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "room for " << needed << " more descriptors is wanted, with " << open
                                         << " open, a soft limit of " << limit.rlim_cur << " and a hard one of "
                                         << limit.rlim_max;
}

int connectTo(int port, bool blocking) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

bool waitForPort(int port, std::chrono::milliseconds limit) {
    return waitFor(
        [port] {
            const int fd = connectTo(port, true);
            if (fd >= 0) close(fd);
            return fd >= 0;
        },
        limit);
}

// The status of the reply that `fd` holds or receives within `limit`; 0 when
// none comes.
int replyStatus(int fd, std::chrono::milliseconds limit) {
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (answer.find("\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) {
            return 0;
        }
        char buffer[512];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return 0;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

struct Refusal {
    int status = 0;
    std::chrono::milliseconds took{0};
};

// Sends `head`, then streams a body for up to 3 s (in chunks when the head
// says so) until a reply comes or the server ends the connection.
Refusal streamBody(int port, const std::string& head, bool chunked) {
    Refusal refusal;
    const int fd = connectTo(port, true);
    if (fd < 0) {
        return refusal;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string piece(64 * 1024, 'a');
    if (chunked) {
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        piece = size + piece + "\r\n";
    }
    bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    while (open && std::chrono::steady_clock::now() - start < 3s) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 100) < 1) {
            continue;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            break;
        }
        open = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0 || errno == EAGAIN;
    }
    refusal.status = replyStatus(fd, 1s);
    refusal.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    close(fd);
    return refusal;
}

// One request on a connection that stays open; the reply's status.
int askKeptAlive(int fd, const std::string& event, const std::string& body) {
    const std::string request = "GET /api HTTP/1.1\r\nHost: 127.0.0.1:12608\r\neventName: " + event +
                                "\r\nsenderPort: 12606\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return 0;
    }
    return replyStatus(fd, kStepTime);
}

}  // namespace

TEST_F(ProgramTest, BodiesAndLongEventNamesAreRefusedBeforeTheyCostMemoryOrLog) {
    startFakes();
    startMenu();
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);
    ASSERT_EQ(ask("GetOpenBookParams", "x").status, 200);
    // The tools as their users start them: Glassdeck with a password.
    const int kGlassdeckPort = 12701;
    const int kLumetracePort = 12702;
    Process glassdeck({GLASSDECK_PROGRAM, "-a", "secretpw", "-p", std::to_string(kGlassdeckPort)}, false);
    Process lumetrace({LUMETRACE_PROGRAM, "-q", "-p", std::to_string(kLumetracePort)}, false);
    ASSERT_TRUE(waitForPort(kGlassdeckPort, kStepTime));
    ASSERT_TRUE(waitForPort(kLumetracePort, kStepTime));

    const std::string apiHead = "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\nsenderPort: 12606\r\n";
    struct Case {
        const char* name;
        pid_t pid;
        int port;
        std::string head;
        bool chunked;
        int status;
    };
    const Case cases[] = {
        {"menu, chunked body", menu_->pid(), 12608,
         apiHead + "eventName: SetFontSizeId\r\nTransfer-Encoding: chunked\r\n\r\n", true, 413},
        {"menu, 60 KB event name", menu_->pid(), 12608,
         apiHead + "eventName: " + std::string(60 * 1024, 'E') + "\r\nContent-Length: 0\r\n\r\n", false, 501},
        {"glassdeck, chunked body without credentials", glassdeck.pid(), kGlassdeckPort,
         "POST /screen HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, 413},
        {"glassdeck, a terabyte announced", glassdeck.pid(), kGlassdeckPort,
         "POST /screen HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000000\r\n\r\n", false, 413},
        {"lumetrace, chunked body", lumetrace.pid(), kLumetracePort,
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, 413},
        // Refused instead of "100 Continue".
        {"lumetrace, a terabyte waiting for continue", lumetrace.pid(), kLumetracePort,
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000000\r\nExpect: 100-continue\r\n\r\n", false,
         413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = residentKb(c.pid);
        const auto logBefore = fs::file_size(log_);
        const Refusal refusal = streamBody(c.port, c.head, c.chunked);
        EXPECT_EQ(refusal.status, c.status);
        EXPECT_LT(refusal.took, 2s);
        EXPECT_LT(residentKb(c.pid) - before, 4 * 1024);
        if (c.pid == menu_->pid()) {
            // One line at most, with the name cut; an event refused as not
            // handled (501) also gets the line every such event gets.
            const std::string added = readFile(log_).substr(logBefore);
            EXPECT_LT(added.size(), 512u) << added.substr(0, 1024);
            EXPECT_LE(count(added, "\n"), c.status == 501 ? 2u : 1u) << added.substr(0, 1024);
        }
    }
    // All still serve.
    EXPECT_EQ(ask("GetOpenBookParams", "x").status, 200);
    EXPECT_TRUE(waitForPort(kGlassdeckPort, kStepTime));
    EXPECT_TRUE(waitForPort(kLumetracePort, kStepTime));
    terminateMenu(10s);
}

TEST_F(ProgramTest, AFloodOfIdleConnectsLeavesTheMenuServingAndSmall) {
    // The flood holds more descriptors than a user's usual soft limit of
    // 1024 (root's may be higher), with room left for the test's own asks.
    constexpr int kFlood = 2500;
    constexpr rlim_t kFloodDescriptors = kFlood + 100;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < kFloodDescriptors && limit.rlim_max >= kFloodDescriptors) {
        limit.rlim_cur = kFloodDescriptors;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0) << errno;
    }
    // Without that room a connect of the flood, and then every ask, fails
    // for want of a descriptor, and the row runs on to its time-out.
    ASSERT_TRUE(hasDescriptorRoom(kFlood + 50)) << "the flood and the test's own asks";
    startFakes();
    {
        // What the memory checker of a sanitizer build holds back of freed
        // memory would hide what the menu keeps.
        const char* options = getenv("ASAN_OPTIONS");
        const std::string saved = options ? options : "";
        setenv("ASAN_OPTIONS", (saved + ":quarantine_size_mb=0").c_str(), 1);
        startMenu();
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    }
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("Receive Event INIT_FINISHED", kStepTime)) << readFile(log_);
    ASSERT_EQ(ask("GetOpenBookParams", "x").status, 200);
    const long before = residentKb(menu_->pid());

    // Far more connections than the menu holds, all left open without a byte.
    std::vector<int> flood;
    for (int i = 0; i < kFlood; ++i) {
        const int fd = connectTo(12608, false);
        if (fd < 0) {
            break;
        }
        flood.push_back(fd);
    }
    EXPECT_GT(flood.size(), 1000u) << "the flood could not be made";
    EXPECT_EQ(ask("GetOpenBookParams", "x").status, 200) << "asked while the flood comes";
    // The connects that stay empty reach the menu after a while; it takes
    // them, and keeps answering.
    EXPECT_TRUE(waitForLog("Closing connection at 12608: newest that sent nothing", kStepTime))
        << "the flood never reached the menu";
    EXPECT_EQ(ask("GetOpenBookParams", "x").status, 200) << "asked once the menu took the flood";
#if defined(__SANITIZE_ADDRESS__)
    // The memory checker's red zones and shadow about double what the
    // connections the menu holds cost.
    const long allowedKb = 2048;
#else
    const long allowedKb = 1024;
#endif
    EXPECT_LE(residentKb(menu_->pid()) - before, allowedKb);
    for (int fd : flood) {
        close(fd);
    }
    EXPECT_EQ(readFile(log_).find("Memory exceed threshold"), std::string::npos);
    const int status = terminateMenu(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramTest, WithFewDescriptorsAFloodLeavesSomeForTheMenusOwnBusCalls) {
    writeContext();
    startFakes();
    // Fewer descriptors than the menu's own files and the connections it
    // holds at most.
    menu_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/prlimit", "--nofile=40", "--", kProgram, "--home", kHome}, true);
    ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
    ASSERT_TRUE(waitForLog("State transition from INIT to IDLE", kStepTime)) << readFile(log_);

    // Kept-alive connections that each completed one request, then a flood
    // of connects, all left open.
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectTo(12608, true);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        ASSERT_EQ(askKeptAlive(fd, "GetOpenBookParams", "x"), 200) << "connection " << i;
    }
    std::vector<pollfd> flood;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectTo(12608, false);
        if (fd >= 0) {
            held.push_back(fd);
            flood.push_back({fd, POLLOUT, 0});
        }
    }
    // Every connect through the handshake or refused, and a first byte on
    // each (a connect that sends nothing reaches the menu only a while
    // later), so that all of them reach the menu before the requests below.
    const auto floodEnd = std::chrono::steady_clock::now() + kStepTime;
    for (pollfd& p : flood) {
        while (poll(&p, 1, 100) != 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), floodEnd) << "a connect of the flood is still pending";
        }
        send(p.fd, "G", 1, MSG_NOSIGNAL);
    }
    // Showing the menu asks the window manager over the bus.
    ASSERT_EQ(ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})").status, 200);
    EXPECT_EQ(ask("OpenAaDialog", R"({"jsonrpc":"2.0","id":2})").status, 200);
    EXPECT_TRUE(waitForLog("menu: onLifecycleStateChanged {\"showUI\":false}", kStepTime)) << readFile(log_);
    EXPECT_EQ(ask("GetOpenBookParams", "x").status, 200);
    EXPECT_EQ(kill(menu_->pid(), 0), 0);
    EXPECT_EQ(menu_->waitForExit(0ms), -1) << "the menu ended";
    for (int fd : held) {
        close(fd);
    }
    EXPECT_EQ(readFile(log_).find("Too many open files"), std::string::npos) << readFile(log_);
}
