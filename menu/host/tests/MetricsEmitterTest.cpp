#include "aaMenuApp/PagoraMetricsEmitter.h"
#include "aaMenuApp/PagoraMetricsWrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MetricsTestSupport.h"
#include "reactNative/ReactNative.h"
#include "reactNative/testing/HostTestDriver.h"
#include "utils/json/JsonContainer.h"

using aaMenuApp::PagoraMetricsEmitter;
using aaMenuApp::PagoraMetricsWrapper;
using menutest::SentRecord;
using menutest::fakeMetrics;
using reactNative::ReactNative;
using reactNative::nativeModule::NativeModuleInterface;
using reactNative::testing::HostTestDriver;
using reactNative::testing::MethodOutcome;
using utils::json::JsonContainer;

namespace {

// The metrics module published on a JS host of its own; script calls go
// through the host's test driver.
class MetricsEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::shared_ptr<NativeModuleInterface>> modules{module_};
        host_ = ReactNative::createInstance(std::move(modules), {}, "");
        driver_ = std::make_unique<HostTestDriver>(*host_);
    }

    void TearDown() override {
        driver_.reset();
        host_->deleteInstance();
    }

    MethodOutcome emit(const std::string& argsText) {
        return driver_->callMethod("PagoraMetricsEmitter", "emit", JsonContainer::parseJson(argsText));
    }

    // Every record sent since the last call, through a marker sent after them.
    std::vector<SentRecord> sentSoFar() {
        const std::string marker = menutest::uniqueMarker();
        PagoraMetricsWrapper::getInstance().emit(marker, std::string("end"));
        std::vector<SentRecord> records;
        EXPECT_TRUE(fakeMetrics().takeThrough(marker, records)) << "the marker record never arrived";
        if (!records.empty()) {
            records.pop_back();
        }
        return records;
    }

    std::shared_ptr<PagoraMetricsEmitter> module_ = std::make_shared<PagoraMetricsEmitter>();
    ReactNative* host_ = nullptr;
    std::unique_ptr<HostTestDriver> driver_;
};

TEST_F(MetricsEmitterTest, PublishesOneVoidMethodAndNoConstants) {
    EXPECT_EQ(module_->getName(), "PagoraMetricsEmitter");
    ASSERT_EQ(module_->getMethods().size(), 1u);
    EXPECT_EQ(module_->getMethods()[0]->getName(), "emit");
    EXPECT_EQ(module_->getMethods()[0]->getCallKind(), 0);
    EXPECT_TRUE(module_->getConstants().empty());
}

TEST_F(MetricsEmitterTest, ScriptObjectBecomesTypedProperties) {
    const std::string data = R"({"count":3,"ratio":0.25,"name":"x","flag":true})";
    MethodOutcome outcome = emit("[\"menu_screen_v1\"," + data + "]");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_FALSE(outcome.result.isValue());

    std::vector<SentRecord> records = sentSoFar();
    ASSERT_EQ(records.size(), 1u);
    const SentRecord& record = records[0];
    EXPECT_EQ(record.schema, "menu_screen_v1");
    EXPECT_EQ(record.version, 0u);
    EXPECT_EQ(record.otherProperties, 0u);

    // Properties come in the order of the member map, kind by kind.
    std::vector<std::pair<std::string, int>> ints;
    for (const auto& member : JsonContainer::parseJson(data).getValuesToMap<std::string>()) {
        if (member.first == "count" || member.first == "flag") {
            ints.emplace_back(member.first, member.first == "count" ? 3 : 1);
        }
    }
    EXPECT_EQ(record.ints, ints);
    EXPECT_EQ(record.doubles, (std::vector<std::pair<std::string, double>>{{"ratio", 0.25}}));
    EXPECT_EQ(record.strings, (std::vector<std::pair<std::string, std::string>>{{"name", "x"}}));
}

TEST_F(MetricsEmitterTest, WrongArgumentsAreRefusedAndSendNothing) {
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"[]", "unable to invoke a method with 0 parameters as it expects 2"},
        {"[\"s\"]", "unable to invoke a method with 1 parameters as it expects 2"},
        {"[\"s\",{},1]", "unable to invoke a method with 3 parameters as it expects 2"},
        {"[1,{\"a\":1}]",
         "unable to invoke a method with params [1,{\"a\":1}], method accepts types: std::string, "
         "utils::json::JsonContainer"},
        {"[null,{}]",
         "unable to invoke a method with params [null,{}], method accepts types: std::string, "
         "utils::json::JsonContainer"},
    };
    for (const Case& c : cases) {
        MethodOutcome outcome = emit(c.args);
        EXPECT_FALSE(outcome.ok) << c.args;
        EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_TRUE(sentSoFar().empty());
}

TEST_F(MetricsEmitterTest, ScriptCallsArriveInOrderAndABadOneSendsNothing) {
    ASSERT_TRUE(emit(R"(["first",{"a":"1"}])").ok);
    ASSERT_TRUE(emit(R"(["broken",{"a":""}])").ok);  // refused by the sender, not by the call
    ASSERT_TRUE(emit(R"(["third",null])").ok);

    std::vector<SentRecord> records = sentSoFar();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].schema, "first");
    EXPECT_EQ(records[1].schema, "third");
    EXPECT_TRUE(records[1].ints.empty() && records[1].doubles.empty() && records[1].strings.empty());
}

TEST_F(MetricsEmitterTest, ScriptCallReturnsWhileTheClientIsBusy) {
    fakeMetrics().holdNext();
    PagoraMetricsWrapper::getInstance().emit("held", std::string("x"));
    ASSERT_TRUE(fakeMetrics().waitUntilHeld()) << "the first record never reached the client";

    auto call = std::async(std::launch::async, [this] { return emit(R"(["meanwhile",{}])"); });
    const bool returned = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    fakeMetrics().release();
    ASSERT_TRUE(returned) << "the script call waited for the client";
    EXPECT_TRUE(call.get().ok);

    std::vector<SentRecord> records = sentSoFar();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].schema, "held");
    EXPECT_EQ(records[1].schema, "meanwhile");
}

}  // namespace
