// The app-manager module in this process, driven over the private bus by
// vesk-cli the way the app manager drives it.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "PagoraIpc/VeskWrapper.h"
#include "Process.h"
#include "reactNative/ReactNative.h"
#include "reactNative/testing/HostTestDriver.h"
#include "utils/json/JsonContainer.h"
#include "wppUIApplication/AppMgrModule.h"

namespace {

using corvanetest::Process;
using utils::json::JsonContainer;
using wppUIApplication::AppMgrModule;
using namespace std::chrono_literals;

const std::string kVeskCli = VESK_CLI;
const std::string kService = "com.tamsel.corvanetest";
constexpr auto kStepTime = 15s;

int set(const std::string& property, const std::string& value) {
    return corvanetest::runToEnd({kVeskCli, "set", kService, property, value}, kStepTime);
}

// Runs the default main loop until the app manager sees the line.
bool waitOnMainLoop(Process& appManager, const std::string& expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (appManager.readLine(line, 20ms) && line == expected) {
            return true;
        }
    }
    return false;
}

class AppMgrModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (getenv("VESK_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "needs the private bus";
        }
        PagoraIpc::VeskWrapper::setDefaultSource(kService);
        appManager_ = std::make_unique<Process>(std::vector<std::string>{kVeskCli, "own", "com.tamsel.appmgrd"}, true);
        ASSERT_TRUE(appManager_->waitForLine("ready", kStepTime));
        module_ = std::make_shared<AppMgrModule>();
    }

    std::unique_ptr<Process> appManager_;
    std::shared_ptr<AppMgrModule> module_;
};

TEST_F(AppMgrModuleTest, BarrierWaitsForLoadAndUnloadIsAnsweredFromTheMainLoop) {
    auto barrier = std::async(std::launch::async, [this] { return module_->loadBarrier(); });
    ASSERT_TRUE(appManager_->waitForLine("set\trunresult\ts:0:" + kService, kStepTime));
    // The app manager's other orders, answered in full, leave the barrier
    // waiting for "load".
    ASSERT_EQ(set("go", "early"), 0);
    ASSERT_EQ(set("pause", "early"), 0);
    ASSERT_EQ(set("unrelated", "x"), 0);
    EXPECT_EQ(barrier.wait_for(0s), std::future_status::timeout);

    ASSERT_EQ(set("load", "app.one:5"), 0);
    ASSERT_EQ(barrier.wait_for(kStepTime), std::future_status::ready);
    EXPECT_TRUE(barrier.get());
    EXPECT_EQ(module_->getAppId(), "app.one");

    // With no barrier waiting, "load" only changes the app id; the bus
    // caller still gets success.
    const struct {
        const char* value;
        const char* appId;
    } loads[] = {{"app.two", "app.two"}, {":7", ""}};
    for (const auto& load : loads) {
        EXPECT_EQ(set("load", load.value), 0) << load.value;
        EXPECT_EQ(module_->getAppId(), load.appId) << load.value;
    }

    ASSERT_EQ(set("unload", "x"), 0);
    // An answer given while "unload" was handled would reach the app manager
    // before this later report of the same service.
    module_->reportOperationResult(AppMgrModule::OperationResult::pause, "marker");
    std::string line;
    ASSERT_TRUE(appManager_->readLine(line, kStepTime));
    EXPECT_EQ(line, "set\tpauseresult\ts:marker") << "answered off the main loop";
    EXPECT_TRUE(waitOnMainLoop(*appManager_, "set\tunloadresult\ts::0", kStepTime));
}

// The app manager may order the load before the module has said it is
// ready: the barrier still says so, and returns at once with that load. The
// load is taken once; a next barrier waits for a next one.
TEST_F(AppMgrModuleTest, ALoadBeforeTheBarrierIsKeptForIt) {
    // A barrier still waiting at the time limit is let go, so that the test
    // ends rather than waits on it for good.
    const auto released = [this](std::future<bool>& barrier) {
        if (barrier.wait_for(kStepTime) == std::future_status::ready) {
            return true;
        }
        module_->abandonLoad();
        return false;
    };
    ASSERT_EQ(set("load", "app.early:3"), 0);
    auto barrier = std::async(std::launch::async, [this] { return module_->loadBarrier(); });
    EXPECT_TRUE(appManager_->waitForLine("set\trunresult\ts:0:" + kService, kStepTime));
    ASSERT_TRUE(released(barrier)) << "the barrier waits for a load that came before it";
    EXPECT_TRUE(barrier.get());
    EXPECT_EQ(module_->getAppId(), "app.early");

    auto next = std::async(std::launch::async, [this] { return module_->loadBarrier(); });
    EXPECT_TRUE(appManager_->waitForLine("set\trunresult\ts:0:" + kService, kStepTime));
    EXPECT_EQ(next.wait_for(0s), std::future_status::timeout) << "the early load was taken twice";
    ASSERT_EQ(set("load", "app.next"), 0);
    ASSERT_TRUE(released(next)) << "the barrier waits for a load that came";
    EXPECT_TRUE(next.get());
    EXPECT_EQ(module_->getAppId(), "app.next");
}

// A lost bus gives up a load that has not come: a barrier waiting, or one
// yet to begin, returns false; a load already ordered stands.
TEST_F(AppMgrModuleTest, AnAbandonedLoadReleasesTheBarrierOnlyBeforeTheLoad) {
    EXPECT_TRUE(module_->abandonLoad());
    EXPECT_FALSE(module_->loadBarrier()) << "a barrier after the loss waits for a load that cannot come";

    auto waiting = std::make_shared<AppMgrModule>();
    auto barrier = std::async(std::launch::async, [&waiting] { return waiting->loadBarrier(); });
    ASSERT_TRUE(appManager_->waitForLine("set\trunresult\ts:0:" + kService, kStepTime));
    EXPECT_TRUE(waiting->abandonLoad());
    ASSERT_EQ(barrier.wait_for(kStepTime), std::future_status::ready) << "the barrier still waits";
    EXPECT_FALSE(barrier.get());
    // A load that comes after the loss changes nothing and fulfils nothing.
    EXPECT_EQ(set("load", "app.late"), 0);

    auto loaded = std::make_shared<AppMgrModule>();
    auto ordered = std::async(std::launch::async, [&loaded] { return loaded->loadBarrier(); });
    ASSERT_TRUE(appManager_->waitForLine("set\trunresult\ts:0:" + kService, kStepTime));
    ASSERT_EQ(set("load", "app.one"), 0);
    ASSERT_EQ(ordered.wait_for(kStepTime), std::future_status::ready);
    EXPECT_TRUE(ordered.get());
    EXPECT_FALSE(loaded->abandonLoad()) << "a load already ordered was given up";

    // A load kept for a barrier yet to come cannot be answered on a lost bus.
    auto kept = std::make_shared<AppMgrModule>();
    ASSERT_EQ(set("load", "app.kept"), 0);
    EXPECT_TRUE(kept->abandonLoad());
    EXPECT_FALSE(kept->loadBarrier());
}

TEST_F(AppMgrModuleTest, UnloadQueuedForAModuleThatIsGoneIsDropped) {
    // Keeps the service's bus handle open after the module is gone, for the
    // marker below.
    std::shared_ptr<PagoraIpc::VeskWrapper> service = PagoraIpc::VeskWrapper::getDefaultInstance();
    ASSERT_EQ(set("unload", "x"), 0);
    module_.reset();
    // Idle callbacks of one priority run in the order they were added, so
    // once this one ran, a leftover unload answer would have run before it.
    bool markerRan = false;
    g_idle_add(
        [](void* data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &markerRan);
    const auto deadline = std::chrono::steady_clock::now() + kStepTime;
    while (!markerRan && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(markerRan) << "the main loop did not reach the marker within " << kStepTime.count() << " s";
    service->setProperty<std::string>("com.tamsel.appmgrd", "marker", "end");
    std::string line;
    ASSERT_TRUE(appManager_->readLine(line, kStepTime));
    EXPECT_EQ(line, "set\tmarker\ts:end") << "an unload answer came from a module that is gone";
}

TEST_F(AppMgrModuleTest, ScriptReportsResultsAndReceivesGoAndPause) {
    reactNative::ReactNative* host = reactNative::ReactNative::createInstance({module_}, {}, "");
    {
        reactNative::testing::HostTestDriver driver(*host);
        ASSERT_EQ(set("load", "com.example.app:12"), 0);

        auto refused = driver.callMethod("LaunchControl", "reportPauseResult", JsonContainer::parseJson("[1,2]"));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, "unable to invoke a method with 2 parameters as it expects 1");
        auto reported =
            driver.callMethod("LaunchControl", "reportGoResult", JsonContainer::parseJson("[1073741824]"));
        EXPECT_TRUE(reported.ok) << reported.error;
        // The next line: the refused call set nothing.
        std::string line;
        EXPECT_TRUE(appManager_->readLine(line, kStepTime));
        EXPECT_EQ(line, "set\tgoresult\ts:com.example.app:1073741824");

        ASSERT_EQ(set("go", "ignored"), 0);
        ASSERT_EQ(set("pause", ""), 0);
        EXPECT_TRUE(driver.waitForEvent("onAppMgrPauseSignal", kStepTime));
        std::vector<std::string> events;
        for (auto& event : driver.takeEvents()) {
            events.push_back(event.name + " " + event.body.toJson());
        }
        EXPECT_EQ(events, (std::vector<std::string>{"onAppMgrGoSignal {}", "onAppMgrPauseSignal {}"}));
    }
    host->deleteInstance();
}

}  // namespace
