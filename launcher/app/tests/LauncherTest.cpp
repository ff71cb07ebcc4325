// The launcher started the way the device starts an application: through
// the link named after it, on the private bus and display, with the app
// manager played by `vesk-cli own com.tamsel.appmgrd`.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSetup.h"
#include "PrivateBus.h"
#include "Process.h"
#include "devicepath/DevicePath.h"
#include "vesk/vesk.h"

namespace {

namespace fs = std::filesystem;
using corvanetest::Process;
using corvanetest::makeSharedFolder;
using corvanetest::placeFile;
using corvanetest::readFile;
using corvanetest::waitForText;
using namespace std::chrono_literals;

const std::string kLink = CORVANE_DEMO_LINK;
const std::string kDemoHome = CORVANE_DEMO_HOME;
const std::string kVeskCli = VESK_CLI;
// Start-up under the sanitizers takes a while.
constexpr auto kStartTime = 30s;
constexpr auto kStepTime = 15s;

// Positions of the texts in the log, in the order given; false (with the
// first text missing or out of order) otherwise.
::testing::AssertionResult inOrder(const std::string& log, const std::vector<std::string>& texts) {
    std::size_t from = 0;
    for (const std::string& text : texts) {
        const std::size_t at = log.find(text, from);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << text << "\" missing or out of order in:\n" << log;
        }
        from = at + text.size();
    }
    return ::testing::AssertionSuccess();
}

// Whether the process's main thread is blocked waiting on a futex (a lock or
// a condition, as a barrier waits), checked until the time limit.
bool mainThreadWaits(pid_t pid, std::chrono::milliseconds timeout) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::istringstream fields(readFile(path));
        long call = -1;
        if (fields >> call && call == SYS_futex) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Sets "load" on the demo's service again and again, without a pause, until
// the bus answers `until` or the time limit has passed; the last answer.
int setLoadUntil(VeskHandleStruct* loader, const std::string& value, int until) {
    const auto deadline = std::chrono::steady_clock::now() + kStartTime;
    for (;;) {
        const int rc = VeskSetStringProperty(loader, "com.tamsel.demoapp", "load", value.c_str());
        if (rc == until || std::chrono::steady_clock::now() >= deadline) {
            return rc;
        }
    }
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* unsafe = corvanetest::unsafeBuildForDeviceTests()) {
            GTEST_SKIP() << unsafe;
        }
        if (const char* missing = corvanetest::missingDeviceServices()) {
            FAIL() << missing;
        }
        makeSharedFolder(devicepath::path("/tmp"));
        makeSharedFolder(devicepath::path("/var/run"));
        log_ = devicepath::path("/tmp/demoapp_log.txt");
        pidFile_ = devicepath::path("/var/run/demoapp.pid");
        unlink(log_.c_str());
        unlink(pidFile_.c_str());

        // The pid-file guard loads its library from a fixed device path; the
        // one there before is put back afterwards.
        library_ = devicepath::path("/usr/lib/libtamselutils.so");
        fs::create_directories(fs::path(library_).parent_path());
        saved_ = library_ + ".saved-" + std::to_string(getpid());
        hadLibrary_ = rename(library_.c_str(), saved_.c_str()) == 0;
        ASSERT_TRUE(placeFile(TAMSELUTILS_LIBRARY, library_));
    }

    void TearDown() override {
        if (library_.empty()) {
            return;
        }
        unlink(library_.c_str());
        if (hadLibrary_) {
            rename(saved_.c_str(), library_.c_str());
        }
        unlink(pidFile_.c_str());
    }

    // A home folder of its own for the demo application, holding only this
    // configuration, readable by the user the launcher drops to; "" when it
    // cannot be made. The caller removes it.
    static std::string makeHome(const std::string& config) {
        std::string pattern = ::testing::TempDir() + "corvane-home-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            return "";
        }
        const std::string home = pattern;
        fs::create_directories(home + "/demoapp");
        std::ofstream(home + "/demoapp/config") << config;
        for (const std::string& path : {home, home + "/demoapp", home + "/demoapp/config"}) {
            chmod(path.c_str(), fs::is_directory(path) ? 0755 : 0644);
        }
        return home;
    }

    static int set(const std::string& property, const std::string& value) {
        return corvanetest::runToEnd({kVeskCli, "set", "com.tamsel.demoapp", property, value}, kStepTime);
    }

    std::string log_;
    std::string pidFile_;
    std::string library_;
    std::string saved_;
    bool hadLibrary_ = false;
};

TEST_F(LauncherTest, AppManagerWalksTheDemoThroughItsLifecycle) {
    Process appManager({kVeskCli, "own", "com.tamsel.appmgrd"}, true);
    ASSERT_TRUE(appManager.waitForLine("ready", kStepTime));

    Process app({kLink, "--home", kDemoHome}, false);
    ASSERT_TRUE(appManager.waitForLine("set\trunresult\ts:0:com.tamsel.demoapp", kStartTime, nullptr, {&app}));

    // Waiting for "load": the main thread is parked in the barrier, and it
    // stays there while the app manager's bus calls are answered on the bus
    // thread. Nothing of the application is loaded yet.
    EXPECT_TRUE(mainThreadWaits(app.pid(), kStepTime)) << "the launcher did not wait for load";
    ASSERT_EQ(set("unrelated", "x"), 0);
    EXPECT_TRUE(mainThreadWaits(app.pid(), 0ms)) << "an unrelated order let the launcher go on";
    const std::string waiting = readFile(log_);
    EXPECT_EQ(waiting.find("DemoPlugin loaded"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find("[WPP-Perf]"), std::string::npos) << waiting;
    EXPECT_EQ(readFile(pidFile_), std::to_string(app.pid()) + "\n");

    const struct {
        const char* property;
        const char* value;
        const char* reply;
        const char* logged;
    } steps[] = {
        {"load", "com.example.demo:12", "set\tloadresult\ts:com.example.demo:0", "demoapp: loaded"},
        {"go", "anything", "set\tgoresult\ts:com.example.demo:0", "demoapp: go"},
        {"pause", "", "set\tpauseresult\ts:com.example.demo:0", "demoapp: pause"},
        {"unload", "x", "set\tunloadresult\ts:com.example.demo:0", nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.property);
        ASSERT_EQ(set(step.property, step.value), 0);
        std::vector<std::string> others;
        EXPECT_TRUE(appManager.waitForLine(step.reply, kStartTime, &others, {&app}));
        EXPECT_TRUE(others.empty()) << others.front();
        if (step.logged != nullptr) {
            EXPECT_TRUE(waitForText(log_, step.logged, kStepTime, &app)) << readFile(log_);
        }
    }

    EXPECT_TRUE(inOrder(readFile(log_), {
                                            "DemoPlugin loaded",
                                            "DemoPlugin initModule",
                                            "CRITICAL demoapp:",
                                            "(26) [WPP-Perf] Pause before load native modules\n",
                                            "DemoPlugin registerModules",
                                            "(26) [WPP-Perf] Registered native modules\n",
                                            "(26) [WPP-Perf] Instantiated JS framework\n",
                                            "(26) [WPP-Perf] Before start ReactNative application\n",
                                            "demoapp: started with resources in " + kDemoHome + "/demoapp/res",
                                            "demoapp: hello demoapp from DemoPlugin",
                                            "demoapp: loaded",
                                            "demoapp: go",
                                            "demoapp: pause",
                                        }));
    // Still running its main loop until ended from outside.
    EXPECT_EQ(app.waitForExit(100ms), -1);
}

TEST_F(LauncherTest, PluginsAreLoadedAndInitialisedBeforeAnyRegisters) {
    const std::string home = makeHome(std::string("{\"javascript\": \"") + kDemoHome +
                                      "/demoapp/js/demoapp.js\", \"plugins\": [\"" + CORVANE_DEMO_PLUGIN +
                                      "\", \"" + CORVANE_DEMO_PLUGIN_B + "\"]}");
    ASSERT_FALSE(home.empty());

    {
        Process app({kLink, "--home", home}, false);
        EXPECT_TRUE(waitForText(log_, "demoapp: running without the app manager", kStartTime, &app))
            << readFile(log_);
    }
    EXPECT_TRUE(inOrder(readFile(log_), {
                                            "DemoPlugin loaded",
                                            "DemoPlugin initModule",
                                            "DemoPluginB loaded",
                                            "DemoPluginB initModule",
                                            "[WPP-Perf] Pause before load native modules",
                                            "DemoPlugin registerModules",
                                            "DemoPluginB registerModules",
                                            "[WPP-Perf] Registered native modules",
                                            "[WPP-Perf] Instantiated JS framework",
                                            "[WPP-Perf] Before start ReactNative application",
                                            "demoapp: hello demoapp from DemoPlugin",
                                            "demoapp: hello demoapp from DemoPluginB",
                                        }));
    fs::remove_all(home);
}

TEST_F(LauncherTest, ASecondInstanceEndsBeforeItOpensAnythingAndLeavesTheFirstBe) {
    Process appManager({kVeskCli, "own", "com.tamsel.appmgrd"}, true);
    ASSERT_TRUE(appManager.waitForLine("ready", kStepTime));
    Process first({kLink, "--home", kDemoHome}, false);
    ASSERT_TRUE(appManager.waitForLine("set\trunresult\ts:0:com.tamsel.demoapp", kStartTime, nullptr, {&first}));
    const std::string held = std::to_string(first.pid()) + "\n";
    ASSERT_EQ(readFile(pidFile_), held);

    // The second one's device bus is a socket of this test's that nobody
    // answers: had it gone on past the pid file, it would connect there.
    std::string folder = ::testing::TempDir() + "corvane-bus-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    chmod(folder.c_str(), 0777);
    const std::string socketPath = std::string(folder) + "/bus.socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    chmod(socketPath.c_str(), 0777);

    Process second({"/usr/bin/env", "VESK_BUS_ADDRESS=unix:path=" + socketPath, kLink, "--home", kDemoHome}, false);
    int status = -1;
    bool reachedForTheBus = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartTime;
    while (status == -1 && !reachedForTheBus && std::chrono::steady_clock::now() < deadline) {
        status = second.waitForExit(50ms);
        pollfd pending{listener, POLLIN, 0};
        reachedForTheBus = poll(&pending, 1, 0) == 1;
    }
    close(listener);
    fs::remove_all(folder);
    EXPECT_FALSE(reachedForTheBus) << "the second instance went on to the device bus";
    ASSERT_NE(status, -1) << "the second instance still runs";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // Nor did it load a plug-in (the first one waits for "load" before it does).
    EXPECT_EQ(readFile(log_).find("DemoPlugin loaded"), std::string::npos) << readFile(log_);
    EXPECT_NE(readFile(log_).find("Start-up failed: The pid file " + pidFile_ + " is held by another instance"),
              std::string::npos)
        << readFile(log_);
    EXPECT_EQ(readFile(pidFile_), held);

    // The first one goes on; the app manager heard nothing from the second
    // one before the first one's answer to "load".
    ASSERT_EQ(set("load", "com.example.demo:1"), 0);
    std::vector<std::string> others;
    EXPECT_TRUE(appManager.waitForLine("set\tloadresult\ts:com.example.demo:0", kStartTime, &others, {&first}));
    EXPECT_TRUE(others.empty()) << others.front();
    EXPECT_EQ(first.waitForExit(0ms), -1);
    EXPECT_EQ(readFile(pidFile_), held);
}

// Without the pid-file guard a second instance meets the first one's name
// on the bus: it says so, naming the service and its holder, and blames the
// bus only when the bus is not there. The app manager hears from neither.
TEST_F(LauncherTest, ASecondInstanceWithoutThePidGuardNamesTheHeldService) {
    // A bus of the test's own: its daemon sees the test's processes, so it
    // can tell the holder's pid.
    privatebus::PrivateBus bus(PAGORA_BUS_SCRIPT);
    const std::string address = bus.start();
    ASSERT_NE(address, "") << "no bus daemon";
    const std::string onBus = "VESK_BUS_ADDRESS=" + address;
    const std::string home =
        makeHome("{\"appmgrd\": true, \"javascript\": \"" + kDemoHome + "/demoapp/js/demoapp.js\"}");
    ASSERT_FALSE(home.empty());
    Process appManager({"/usr/bin/env", onBus, kVeskCli, "own", "com.tamsel.appmgrd"}, true);
    ASSERT_TRUE(appManager.waitForLine("ready", kStepTime));
    Process first({"/usr/bin/env", onBus, kLink, "--home", home}, false);
    ASSERT_TRUE(appManager.waitForLine("set\trunresult\ts:0:com.tamsel.demoapp", kStartTime, nullptr, {&first}));

    const struct {
        const char* name;
        std::string address;
        std::string words;
    } cases[] = {
        {"the name held", address,
         "demoapp: start-up failed: the device-bus service com.tamsel.demoapp is held by another process (pid " +
             std::to_string(first.pid()) + ")\n"},
        {"no bus there", "unix:path=" + home + "/no-bus", "demoapp: start-up failed: cannot reach the device bus\n"},
    };
    const std::string errors = home + "/errors.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Process second({"/usr/bin/env", "VESK_BUS_ADDRESS=" + c.address, "/bin/sh", "-c", "exec \"$@\" 2>\"$0\"",
                        errors, kLink, "--home", home},
                       false);
        const int status = second.waitForExit(kStartTime);
        ASSERT_NE(status, -1) << "the second instance still runs";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(readFile(errors).find(c.words), std::string::npos) << readFile(errors);
    }

    ASSERT_EQ(corvanetest::runToEnd(
                  {"/usr/bin/env", onBus, kVeskCli, "set", "com.tamsel.demoapp", "load", "com.example.demo:2"},
                  kStepTime),
              0);
    std::vector<std::string> others;
    EXPECT_TRUE(appManager.waitForLine("set\tloadresult\ts:com.example.demo:0", kStartTime, &others, {&first}));
    EXPECT_TRUE(others.empty()) << others.front();
    fs::remove_all(home);
}

// The app manager may set "load" the moment the application's service is on
// the bus, before its "runresult": that is its order all the same. Each start
// meets a loop that sets "load" from before the launcher runs until the bus
// takes one set; exactly that load must be answered, once.
TEST_F(LauncherTest, ALoadSetTheMomentTheServiceAppearsIsAnsweredOnce) {
    Process appManager({kVeskCli, "own", "com.tamsel.appmgrd"}, true);
    ASSERT_TRUE(appManager.waitForLine("ready", kStepTime));
    std::unique_ptr<VeskHandleStruct, int (*)(VeskHandleStruct*)> loader(VeskOpen("com.tamsel.corvanetest.loader"),
                                                                         VeskClose);
    ASSERT_NE(loader, nullptr);

    constexpr int kStarts = 40;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const std::string appId = "com.example.early" + std::to_string(start);
        // The start before has let go of the name.
        ASSERT_EQ(setLoadUntil(loader.get(), "none", VESK_ERR_NO_SERVICE), VESK_ERR_NO_SERVICE);
        auto taken = std::async(std::launch::async,
                                [&loader, &appId] { return setLoadUntil(loader.get(), appId + ":1", VESK_OK); });
        Process app({kLink, "--home", kDemoHome}, false);
        ASSERT_EQ(taken.get(), VESK_OK) << "the bus never took the load";
        std::vector<std::string> before;
        ASSERT_TRUE(appManager.waitForLine("set\tloadresult\ts:" + appId + ":0", kStartTime, &before, {&app}))
            << readFile(log_);
        // A load result of the start before would show here too.
        EXPECT_EQ(before, std::vector<std::string>{"set\trunresult\ts:0:com.tamsel.demoapp"});
    }
    // The last start's sets all came back before it was ended.
    std::string line;
    EXPECT_FALSE(appManager.readLine(line, 0ms)) << line;
}

TEST_F(LauncherTest, ABundleThatCannotBeReadFailsTheStartUpAndTheLoad) {
    const std::string home = makeHome("{\"appmgrd\": true, \"javascript\": \"js/missing.js\"}");
    ASSERT_FALSE(home.empty());

    Process appManager({kVeskCli, "own", "com.tamsel.appmgrd"}, true);
    ASSERT_TRUE(appManager.waitForLine("ready", kStepTime));
    Process app({kLink, "--home", home}, false);
    ASSERT_TRUE(appManager.waitForLine("set\trunresult\ts:0:com.tamsel.demoapp", kStartTime, nullptr, {&app}));
    ASSERT_EQ(set("load", "com.example.demo:3"), 0);
    EXPECT_TRUE(appManager.waitForLine("set\tloadresult\ts:com.example.demo:1", kStartTime, nullptr, {&app}));
    const int status = app.waitForExit(kStartTime);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(readFile(log_).find("Start-up failed: Could not read JS file " + home + "/demoapp/js/missing.js"),
              std::string::npos)
        << readFile(log_);
    fs::remove_all(home);
}

TEST_F(LauncherTest, InputThatIsNotASmallRegularFileEndsTheStartUpAtOnce) {
    const std::string home = makeHome("{}");
    ASSERT_FALSE(home.empty());
    const std::string fifo = home + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Valid JSON, one byte over the cap.
    const std::string large = home + "/large";
    const std::string head = "{\"pad\":\"";
    std::ofstream(large) << head << std::string(1024 * 1024 + 1 - head.size() - 2, 'a') << "\"}";
    // A bundle one byte over its cap; sparse, so it costs no disk.
    const std::string largeBundle = home + "/large.js";
    std::ofstream(largeBundle).close();
    ASSERT_EQ(truncate(largeBundle.c_str(), 16 * 1024 * 1024 + 1), 0);
    for (const std::string& path : {fifo, large, largeBundle}) {
        chmod(path.c_str(), 0644);
    }
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string failure;
    };
    const std::string badConfig = "start-up failed: Something wrong when parsing config file: ";
    const Case cases[] = {
        {"configuration from a FIFO", {"--config", fifo}, badConfig + fifo},
        {"configuration from a device", {"--config", "/dev/zero"}, badConfig + "/dev/zero"},
        {"configuration over the cap", {"--config", large}, badConfig + large},
        {"bundle from a FIFO", {"--js-file", fifo}, "start-up failed: Could not read JS file " + fifo + ": not a regular file"},
        {"bundle over the cap",
         {"--js-file", largeBundle},
         "start-up failed: Could not read JS file " + largeBundle + ": larger than 16777216 bytes"},
    };
    const std::string errors = home + "/errors.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What it says on its way out, before any log file is open.
        std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", errors, kLink, "--home", home};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Process app(args, false);
        const int status = app.waitForExit(kStartTime);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(readFile(errors).find(c.failure), std::string::npos) << readFile(errors);
    }
    fs::remove_all(home);
}

TEST_F(LauncherTest, StartUpWithoutAnAppManagerFailsWithItsReason) {
    Process app({kLink, "--home", kDemoHome}, false);
    const int status = app.waitForExit(kStartTime);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_NE(readFile(log_).find("Start-up failed: Failed to set vesk property"), std::string::npos)
        << readFile(log_);
}


// The bus daemon restarted on its address under the application, as the
// device restarts it: the application's name and app-manager properties went
// with the old daemon. The application is started on a bus of the test's own
// with the app manager waiting for its "runresult".
class LauncherBusLossTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::string address = bus_.start();
        ASSERT_NE(address, "") << "no bus daemon";
        onBus_ = "VESK_BUS_ADDRESS=" + address;
        appManager_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/env", onBus_, kVeskCli, "own", "com.tamsel.appmgrd"}, true);
        ASSERT_TRUE(appManager_->waitForLine("ready", kStepTime));
        app_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/env", onBus_, kLink, "--home", kDemoHome},
                                         false);
        ASSERT_TRUE(
            appManager_->waitForLine("set\trunresult\ts:0:com.tamsel.demoapp", kStartTime, nullptr, {app_.get()}));
    }

    // The processes end before the device set-up is put back.
    void TearDown() override {
        app_.reset();
        appManager_.reset();
        LauncherTest::TearDown();
    }

    // Sets an app-manager property of the application, as the app manager
    // does, and waits for its answer.
    void order(const std::string& property, const std::string& value, const std::string& answer) {
        ASSERT_EQ(corvanetest::runToEnd(
                      {"/usr/bin/env", onBus_, kVeskCli, "set", "com.tamsel.demoapp", property, value}, kStepTime),
                  0);
        ASSERT_TRUE(appManager_->waitForLine(answer, kStartTime, nullptr, {app_.get()})) << readFile(log_);
    }

    // Restarts the bus; the application must end with its line and a
    // failure status for its supervisor, and leave no pid file.
    void expectEndedForTheLostBus() {
        bus_.stop();
        ASSERT_NE(bus_.start(), "") << "the bus did not start again";
        // The connection's close is told within a second or so; the rest is a loaded
        // machine's margin.
        EXPECT_TRUE(waitForText(log_, kLost, 30s, app_.get())) << readFile(log_);
        const int status = app_->waitForExit(kStartTime);
        ASSERT_NE(status, -1) << "still running\n" << readFile(log_);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << readFile(log_);
        EXPECT_EQ(WEXITSTATUS(status), 255) << readFile(log_);
        EXPECT_FALSE(fs::exists(pidFile_)) << "the pid file stays";
    }

    const std::string kLost = "Lost the device bus: exiting, to be started again on the new one";
    privatebus::PrivateBus bus_{PAGORA_BUS_SCRIPT};
    std::string onBus_;
    std::unique_ptr<Process> appManager_;
    std::unique_ptr<Process> app_;
};

// A running application ends through its main loop; the JS host stops and
// lets the plug-in's module go before the plug-in's library is closed.
TEST_F(LauncherBusLossTest, ALostBusEndsTheApplicationForItsSupervisorToStartAgain) {
    order("load", "com.example.demo", "set\tloadresult\ts:com.example.demo:0");
    order("go", "anything", "set\tgoresult\ts:com.example.demo:0");
    expectEndedForTheLostBus();
    EXPECT_TRUE(inOrder(readFile(log_), {"demoapp: go", kLost, "DemoPlugin module released",
                                         "[WPP-Perf] Terminate WPP Launcher", "DemoPlugin unloaded"}))
        << readFile(log_);
}

// One still waiting for the app manager's "load" would wait for good: the
// load cannot come on the new bus.
TEST_F(LauncherBusLossTest, ALostBusBeforeTheLoadEndsTheApplicationForItsSupervisorToStartAgain) {
    expectEndedForTheLostBus();
    EXPECT_EQ(readFile(log_).find("Registered native modules"), std::string::npos)
        << "the application went on without its load\n" << readFile(log_);
}

}  // namespace

namespace {

TEST_F(LauncherTest, StartedUnderItsOwnNameItAsksForALink) {
    const std::string program = fs::path(kLink).parent_path() / fs::read_symlink(kLink);
    ASSERT_EQ(fs::path(program).filename(), "Corvane");
    std::string pattern = ::testing::TempDir() + "corvane-err-XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    const int code =
        corvanetest::runToEnd({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program, pattern}, kStartTime);
    const std::string err = readFile(pattern);
    unlink(pattern.c_str());
    EXPECT_NE(code, 0);
    EXPECT_NE(err.find("Please create a symlink before run this application."), std::string::npos) << err;
}

}  // namespace
