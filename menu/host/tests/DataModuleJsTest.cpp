// The data module's JS side and its lifecycle hooks, with the fake bridge.
#include <future>
#include <string>
#include <vector>

#include "DataModuleFixture.h"
#include "aaMenuApp/testing/FakeBridge.h"
#include "MenuTestSupport.h"

namespace datatest {
namespace {

using aaMenuApp::aaMenuAppEnum::LifecycleEvent;
using aaMenuApp::aaMenuAppEnum::LifecycleState;
using utils::json::JsonContainer;
using Notices = std::vector<std::pair<std::string, std::string>>;

JsonContainer args(const std::string& json) { return JsonContainer::parseJson(json); }

TEST_F(DataModuleTest, EachJsCallSendsAtMostOneOnDataChangedWithWhatTheBridgeReported) {
    start();
    struct Case {
        const char* name;
        Notices notices;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"no key", {}, {}},
        {"three keys",
         {{"active", R"({"5":3})"}, {"presets", R"({"list":[1]})"}, {"enable", R"({"5":true})"}},
         {R"({"active":{"5":3},"enable":{"5":true},"presets":{"list":[1]}})"}},
        {"one key twice", {{"active", R"({"5":3})"}, {"active", R"({"5":4})"}}, {R"({"active":{"5":4}})"}},
        {"empty and null data dropped", {{"fonts", "{}"}, {"presets", "null"}, {"active", "[]"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakebridge::setNotices(c.notices);
        auto outcome = driver_->callMethod("AaMenuDataProvider", "changeSetting", args("[5, 3]"));
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(jsEvents("onDataChanged"), c.events);
    }
    EXPECT_EQ(fakebridge::countCalls("changeSetting(5,3)"), 4);
}

TEST_F(DataModuleTest, ANoticeOutsideAJsCallGoesOutAtOnce) {
    start();
    fakebridge::setNotices({{"active", R"({"5":2})"}});
    EXPECT_EQ(replyJson("SetFontSizeId", R"({"jsonrpc":"2.0","id":3,"params":2})"),
              R"({"id":"3","jsonrpc":"2.0","result":true})");
    EXPECT_EQ(jsEvents("onDataChanged"), std::vector<std::string>{R"({"active":{"5":2}})"});
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{"onJavaFontSizeChangeRequest(2)"});
}

TEST_F(DataModuleTest, MethodsReachTheBridgeWithTheirArguments) {
    start();
    const std::string big = "4294967301";  // 2^32 + 5
    struct Case {
        const char* method;
        std::string arguments;
        std::string call;
    };
    const Case cases[] = {
        {"changePreset", "[" + big + "]", "changePreset(5)"},
        {"updateExistingPreset", "[" + big + "]", "updateExistingPreset(5)"},
        {"deletePreset", "[" + big + "]", "deletePreset(5)"},
        {"updatePresetName", "[" + big + ", \"Night\"]", "updatePresetName(" + big + ",Night)"},
        {"changePresetVisibility", "[" + big + ", false]", "changePresetVisibility(" + big + ",false)"},
        {"saveNewPreset", R"(["Mine"])", "saveNewPreset(Mine)"},
        {"changeSetting", "[12, -1]", "changeSetting(12,-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        fakebridge::reset();
        auto outcome = driver_->callMethod("AaMenuDataProvider", c.method, args(c.arguments));
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_TRUE(outcome.result.getType() == JsonContainer::NULLT) << "returns nothing to the script";
        EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{c.call});
    }

    fakebridge::reset();
    auto data = driver_->callMethod("AaMenuDataProvider", "getData", args(R"(["presets"])"));
    ASSERT_TRUE(data.ok) << data.error;
    EXPECT_EQ(data.result.toJson(), R"({"key":"presets"})");
    EXPECT_EQ(jsEvents("onDataChanged"), std::vector<std::string>{});

    // switchToBackground takes the shown menu back to the background.
    handle({LifecycleEvent::OPEN_BOOK_REQUEST, LifecycleEvent::OPEN_AA_MENU});
    ASSERT_TRUE(driver_->callMethod("AaMenuDataProvider", "switchToBackground", args("[]")).ok);
    runPendingEvents();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::AA_MENU_BACKGROUND);
}

TEST_F(DataModuleTest, ABridgeFailureReachesTheScriptAfterTheBatchAndFreesTheMutex) {
    start();
    fakebridge::setNotices({{"active", R"({"5":3})"}});
    fakebridge::throwOn("changeSetting");
    auto outcome = driver_->callMethod("AaMenuDataProvider", "changeSetting", args("[5, 3]"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("fake bridge failure"), std::string::npos) << outcome.error;
    EXPECT_EQ(jsEvents("onDataChanged"), std::vector<std::string>{R"({"active":{"5":3}})"});

    // A held mutex would block this call for good.
    fakebridge::setNotices({});
    auto next = std::async(std::launch::async, [this] {
        return driver_->callMethod("AaMenuDataProvider", "getData", args(R"(["active"])")).ok;
    });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the module mutex stayed held";
    EXPECT_TRUE(next.get());
}

TEST_F(DataModuleTest, LifecycleHooksTellTheScreensPerTransition) {
    fakebridge::setInitData(R"({"config":{"tabs":[]},"active":{"5":3}})");
    start();
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{}) << "no context file: the library stays closed";
    struct Step {
        LifecycleEvent event;
        std::vector<std::string> appState;
        std::vector<std::string> showUI;
        std::vector<std::string> bridgeCalls;
    };
    const Step steps[] = {
        {LifecycleEvent::OPEN_BOOK_REQUEST,
         {R"({"AaMenuInitData":{"active":{"5":3},"config":{"tabs":[]}},"AppAaMenu":true})"},
         {},
         {"getInitData()", "syncOrientationMode(bus)"}},
        {LifecycleEvent::OPEN_AA_MENU, {}, {R"({"showUI":true})"}, {}},
        {LifecycleEvent::CLOSE_AA_MENU, {}, {R"({"showUI":false})"}, {}},
        {LifecycleEvent::CLOSE_BOOK_NOTIFY, {R"({"AppAaMenu":false})"}, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(aaMenuApp::aaMenuAppEnum::lifecycleEventName(step.event));
        fakebridge::reset();
        fakebridge::setInitData(R"({"config":{"tabs":[]},"active":{"5":3}})");
        handle({step.event});
        driver_->flush();
        std::vector<std::string> appState;
        std::vector<std::string> showUI;
        for (auto& event : driver_->takeEvents()) {
            if (event.name == "onAppStateChanged") {
                appState.push_back(event.body.toJson());
            } else if (event.name == "onLifecycleStateChanged") {
                showUI.push_back(event.body.toJson());
            } else {
                ADD_FAILURE() << "unexpected event " << event.name;
            }
        }
        EXPECT_EQ(appState, step.appState);
        EXPECT_EQ(showUI, step.showUI);
        EXPECT_EQ(fakebridge::calls(), step.bridgeCalls);
    }
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::IDLE);
}

TEST_F(DataModuleTest, AFailingInitDataOrOrientationReadStillOpensTheBook) {
    start();
    for (const char* failing : {"getInitData", "syncOrientationMode"}) {
        SCOPED_TRACE(failing);
        fakebridge::reset();
        fakebridge::setInitData(R"({"active":{}})");
        fakebridge::throwOn(failing);
        handle({LifecycleEvent::OPEN_BOOK_REQUEST});
        const std::string expected = std::string(failing) == "getInitData"
                                         ? R"({"AaMenuInitData":{},"AppAaMenu":true})"
                                         : R"({"AaMenuInitData":{"active":{}},"AppAaMenu":true})";
        EXPECT_EQ(jsEvents("onAppStateChanged"), std::vector<std::string>{expected});
        EXPECT_EQ(app_->getCurrentState(), LifecycleState::AA_MENU_BACKGROUND);
        handle({LifecycleEvent::CLOSE_BOOK_NOTIFY});
        jsEvents("onAppStateChanged");
    }
    EXPECT_EQ(countLog("ERROR (10) getInitData failed: fake bridge failure"), 1);
    EXPECT_EQ(countLog("ERROR (10) Orientation not synchronised: fake bridge failure"), 1);
}

TEST_F(DataModuleTest, ShutdownClosesTheLibraryBeforeTheMainLoopQuits) {
    start();
    app_->emitLifecycleEvent(LifecycleEvent::TERMINATION_SIGNAL);
    EXPECT_TRUE(menutest::runMainLoopUntil([this] { return app_->getCurrentState() == LifecycleState::SHUTDOWN; },
                                           std::chrono::seconds(10)));
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{"prepareForShutdown()"});
    // The probe was put at the front before the module: the module's hook ran
    // ahead of it, and so ahead of the default quit.
    EXPECT_EQ(shutdownProbe_, 1);
}

}  // namespace
}  // namespace datatest
