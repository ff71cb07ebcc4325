#include "reactNative/ReactNative.h"
#include "reactNative/nativeModule/NativeModule.h"
#include "reactNative/testing/HostTestDriver.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

using reactNative::ReactNative;
using reactNative::nativeModule::NativeModule;
using reactNative::nativeModule::NativeModuleInterface;
using reactNative::nativeModule::constant::ConstantAggregator;
using reactNative::nativeModule::method::MethodAggregator;
using reactNative::testing::HostTestDriver;
using utils::json::JsonContainer;
using namespace std::chrono_literals;

namespace {

const std::string kBundles = TORVIN_TEST_BUNDLES;

JsonContainer parse(const std::string& text) { return JsonContainer::parseJson(text); }

class TestModule : public NativeModule {
public:
    std::string getName() override { return "TestModule"; }

    void aggregateMethods(MethodAggregator& aggregator) override {
        aggregator.addReactNativeMethod("echo", &TestModule::echo);
        aggregator.addReactNativeMethod("record", &TestModule::record);
        aggregator.addReactNativeMethod("touch", &TestModule::touch);
        aggregator.addReactNativeMethod("fail", &TestModule::fail);
        aggregator.addReactNativeMethod("hold", &TestModule::hold);
        aggregator.addReactNativeMethod("deleteHost", &TestModule::deleteHost);
    }

    void aggregateConstants(ConstantAggregator& aggregator) override {
        aggregator.addConstant("Answer", JsonContainer::createJsonValue<long long>(42));
        aggregator.addConstant("Limits", parse("{\"low\":-1,\"name\":\"x\"}"));
    }

    JsonContainer echo(long long number, bool flag, std::string text, JsonContainer json) {
        JsonContainer result = JsonContainer::createJsonArray();
        result.insert(number);
        result.insert(flag);
        result.insert(text);
        result.insert(std::move(json));
        return result;
    }

    void record(JsonContainer entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(entry.toJson());
        changed_.notify_all();
    }

    void touch() { ++touched; }
    void fail(std::string text) { throw utils::Exception(text); }

    // Keeps the script thread busy until released.
    void hold() {
        holding.set_value();
        release.get_future().wait();
    }

    void deleteHost() { host->deleteInstance(); }

    void onShutdown() override { shutDown = true; }

    // Waits until `count` entries are recorded and returns them.
    std::vector<std::string> records(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 5s, [&]() { return records_.size() >= count; });
        return records_;
    }

    ReactNative* host = nullptr;
    std::atomic<int> touched{0};
    std::atomic<bool> shutDown{false};
    std::promise<void> holding;
    std::promise<void> release;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> records_;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line);
        });
    }

    void TearDown() override {
        if (host_ != nullptr) {
            host_->deleteInstance();
        }
        PagoraUtils::Logger::setTestSink({});
    }

    void create(const std::string& polyfills = "") {
        std::vector<std::shared_ptr<NativeModuleInterface>> modules{module_};
        host_ = ReactNative::createInstance(std::move(modules), {}, polyfills);
        module_->host = host_;
    }

    // Log lines of that severity holding `fragment`.
    std::vector<std::string> logged(const std::string& severity, const std::string& fragment) {
        std::lock_guard<std::mutex> lock(logMutex_);
        std::vector<std::string> found;
        for (const auto& line : log_) {
            if (line.severity == severity && line.message.find(fragment) != std::string::npos) {
                found.push_back(line.message);
            }
        }
        return found;
    }

    std::shared_ptr<TestModule> module_ = std::make_shared<TestModule>();
    ReactNative* host_ = nullptr;
    std::mutex logMutex_;
    std::vector<PagoraUtils::LogLine> log_;
};

TEST_F(HostTest, DriverCallsMethodsAsTheScriptDoes) {
    create();
    HostTestDriver driver(*host_);
    struct Case {
        const char* method;
        const char* args;
        bool ok;
        const char* outcome;  // result text, or the error message
    };
    const Case cases[] = {
        {"echo", "[5,true,\"x\",{\"k\":[1,2.5,null]}]", true, "[5,true,\"x\",{\"k\":[1,2.5,null]}]"},
        {"echo", "[2.5,false,\"\",null]", true, "[3,false,\"\",null]"},
        // Whole numbers up to 2^63 stay integers; beyond, they become floating-point.
        {"echo", "[1152921504606846976,true,\"\",[-4611686018427387904,1e19,-0.0]]", true,
         "[1152921504606846976,true,\"\",[-4611686018427387904,10000000000000000000,0]]"},
        {"echo", "[1]", false, "unable to invoke a method with 1 parameters as it expects 4"},
        {"echo", "[\"1\",true,\"x\",1]", false,
         "unable to invoke a method with params [\"1\",true,\"x\",1], method accepts types: long long, bool, "
         "std::string, utils::json::JsonContainer"},
        {"touch", "[]", true, "null"},
        {"fail", "[\"it broke\"]", false, "it broke"},
        {"missing", "[]", false, "NativeModules has no method TestModule.missing"},
        // Characters beyond the Basic Multilingual Plane survive both ways.
        {"echo", "[0,true,\"\xF0\x9F\x98\x80\",\"\xC3\xA9\"]", true, "[0,true,\"\xF0\x9F\x98\x80\",\"\xC3\xA9\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.args);
        auto outcome = driver.callMethod("TestModule", c.method, parse(c.args));
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(c.ok ? outcome.result.toJson() : outcome.error, c.outcome);
    }
    EXPECT_EQ(module_->touched, 1);
}

TEST_F(HostTest, BundleRunsAgainstTheModulesAndReceivesEventsFromAnotherThread) {
    create(kBundles + "/polyfills");
    HostTestDriver driver(*host_);
    host_->loadApplication(kBundles + "/app.js");
    host_->startApplication("ReactNativeFrontEnd", "/res/path");

    auto records = module_->records(3);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0],
              "{\"constants\":[42,{\"low\":-1,\"name\":\"x\"}],"
              "\"echo\":[7,false,\"txt\",{\"big\":100000000000000000000,\"list\":[null,\"a\"],\"n\":1.5,\"whole\":-3}],"
              "\"emoji\":{\"length\":2,\"text\":\"\xF0\x9F\x98\x80\"},\"nothing\":true,"
              "\"polyfills\":[\"first\",\"second\"],\"step\":\"start\"}");
    EXPECT_EQ(records[1],
              "{\"isError\":true,\"message\":\"unable to invoke a method with 1 parameters as it expects 4\","
              "\"step\":\"refused\"}");
    EXPECT_EQ(records[2], "{\"message\":\"argument nested too deeply\",\"step\":\"cycle\"}");
    EXPECT_EQ(module_->touched, 1);
    EXPECT_EQ(logged("INFO", "started /res/path").size(), 1u);

    std::thread sender([this]() { module_->sendJSEvent("ping", parse("{\"n\":1,\"s\":\"\xC3\xA9\"}")); });
    sender.join();
    ASSERT_TRUE(driver.waitForEvent("ping", 5s));
    records = module_->records(5);
    ASSERT_EQ(records.size(), 5u);
    std::vector<std::string> tail{records[3], records[4]};
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail[0], "{\"body\":{\"n\":1,\"s\":\"\xC3\xA9\"},\"step\":\"ping\"}");
    EXPECT_EQ(tail[1], "{\"step\":\"timer\",\"word\":\"later\"}");
    EXPECT_EQ(logged("INFO", "event ping {\"n\":1,\"s\":\"\xC3\xA9\"}").size(), 1u);
    EXPECT_EQ(logged("ERROR", "Uncaught exception in a listener of ping: Error: listener broke").size(), 1u);

    auto events = driver.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ping");
    EXPECT_EQ(events[0].body.toJson(), "{\"n\":1,\"s\":\"\xC3\xA9\"}");

    // A call of a script module from native code reaches the bundle's global.
    module_->callJSModule("Probe", "hit", parse("[1,\"b\"]"));
    records = module_->records(6);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[5], "{\"args\":[1,\"b\"],\"step\":\"probe\"}");
}

TEST_F(HostTest, ACollectionFreesUnreachableCyclesAndTheHostGoesOn) {
    create();
    HostTestDriver driver(*host_);
    host_->loadApplication(kBundles + "/garbage.js");
    EXPECT_TRUE(host_->collectGarbage());
    driver.flush();
    EXPECT_EQ(module_->records(1), std::vector<std::string>{"{\"step\":\"collected\"}"});
    EXPECT_TRUE(driver.callMethod("TestModule", "touch", parse("[]")).ok);
    EXPECT_EQ(module_->touched, 1);
}

TEST_F(HostTest, SendingAnEventNeverWaitsForTheScriptThread) {
    create();
    HostTestDriver driver(*host_);
    auto holding = module_->holding.get_future();
    auto call = std::async(std::launch::async, [&]() { return driver.callMethod("TestModule", "hold", parse("[]")); });
    ASSERT_EQ(holding.wait_for(5s), std::future_status::ready);
    // The script thread is busy; the event is queued and the call returns.
    auto sent = std::async(std::launch::async, [&]() { module_->sendJSEvent("while-busy", parse("{}")); });
    EXPECT_EQ(sent.wait_for(5s), std::future_status::ready) << "sendJSEvent waited for the busy script thread";
    EXPECT_TRUE(driver.takeEvents().empty());
    module_->release.set_value();
    sent.get();
    EXPECT_TRUE(call.get().ok);
    EXPECT_TRUE(driver.waitForEvent("while-busy", 5s));
}

// The text of what `call` throws; "" when it throws nothing.
template <typename Call>
std::string thrownBy(Call call) {
    try {
        call();
    } catch (const utils::Exception& e) {
        return e.what();
    }
    return "";
}

TEST_F(HostTest, ScriptFailuresAreReportedToTheCallerAndTheHostGoesOn) {
    create();
    HostTestDriver driver(*host_);
    struct Case {
        std::string path;
        std::string reported;
    };
    const Case cases[] = {
        {kBundles + "/throws.js", "JS error in " + kBundles + "/throws.js: Error: bundle broke"},
        {kBundles + "/syntax.js", "JS error in " + kBundles + "/syntax.js: SyntaxError"},
        {kBundles + "/absent.js", "Could not read JS file " + kBundles + "/absent.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string reported = thrownBy([&] { host_->loadApplication(c.path); });
        EXPECT_EQ(reported.compare(0, c.reported.size(), c.reported), 0) << reported;
    }
    // What the bundle did before it threw stays done.
    EXPECT_EQ(logged("INFO", "before the failure").size(), 1u);

    const std::string unknown = thrownBy([&] { host_->startApplication("Unknown", ""); });
    EXPECT_EQ(unknown.rfind("Could not start application Unknown: Error: No application is registered as Unknown", 0),
              0u)
        << unknown;
    EXPECT_TRUE(driver.callMethod("TestModule", "touch", parse("[]")).ok);
}

TEST_F(HostTest, EventsFromManyThreadsKeepTheOrderOfEachSender) {
    create();
    HostTestDriver driver(*host_);
    const int senders = 4;
    const int perSender = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t) {
        threads.emplace_back([this, t]() {
            for (int i = 0; i < perSender; ++i) {
                JsonContainer body = JsonContainer::createJsonObject();
                body.insert("i", i);
                module_->sendJSEvent("sender" + std::to_string(t), std::move(body));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    driver.flush();
    std::vector<int> next(senders, 0);
    for (auto& event : driver.takeEvents()) {
        int t = std::stoi(event.name.substr(6));
        EXPECT_EQ(event.body["i"].getValue<int>(), next[t]) << event.name;
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(senders, perSender));
}

TEST_F(HostTest, AMissingPolyfillPathIsLoggedAndTheHostRuns) {
    create(kBundles + "/nowhere");
    EXPECT_EQ(logged("ERROR", "Polyfill path " + kBundles + "/nowhere does not exist").size(), 1u);
    HostTestDriver driver(*host_);
    EXPECT_TRUE(driver.callMethod("TestModule", "touch", parse("[]")).ok);
}

TEST_F(HostTest, TheScriptThreadCannotDeleteItsOwnHost) {
    create();
    HostTestDriver driver(*host_);
    auto outcome = driver.callMethod("TestModule", "deleteHost", parse("[]"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "the JS host cannot be deleted from its own script thread");
    EXPECT_TRUE(driver.callMethod("TestModule", "touch", parse("[]")).ok);
}

TEST_F(HostTest, DeleteShutsTheModulesDownAndLaterEventsAreDropped) {
    create();
    host_->deleteInstance();
    host_ = nullptr;
    EXPECT_TRUE(module_->shutDown);
    module_->sendJSEvent("late", parse("{}"));
    EXPECT_EQ(logged("WARN", "late dropped").size(), 1u);
}

// On the embedder's first entry into its idle state, its own trim and the
// script thread's trim after a collection can come at the same moment, the
// first trims of the process. The script thread's moment cannot be chosen
// from outside, so two trims released together stand in for the pair. Each
// round is a fresh process (the allocator's set-up happens once per
// process), and this process must not have trimmed before it forks.
TEST(HostStartTest, TrimsOnTwoThreadsRightAfterStartAreSafe) {
    const int rounds = 100;
    int faulted = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::vector<std::shared_ptr<NativeModuleInterface>> modules{std::make_shared<TestModule>()};
            ReactNative* host = ReactNative::createInstance(std::move(modules), {}, "");
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            auto trim = [&]() {
                ready.fetch_add(1);
                while (!go.load()) {
                }
                malloc_trim(0);
            };
            std::thread first(trim);
            std::thread second(trim);
            while (ready.load() < 2) {
            }
            go.store(true);
            first.join();
            second.join();
            host->deleteInstance();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++faulted;
        }
    }
    EXPECT_EQ(faulted, 0) << "of " << rounds << " processes";
}

}  // namespace
