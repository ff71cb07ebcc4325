#include "aaMenuApp/PagoraMetricsWrapper.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DecimalCommaLocale.h"
#include "MetricsTestSupport.h"
#include "Process.h"
#include "utils/json/JsonContainer.h"

using aaMenuApp::PagoraMetricsWrapper;
using menutest::SentRecord;
using menutest::fakeMetrics;
using utils::json::JsonContainer;

namespace {

// The one property of a record, as "int 42", "double 1.5" or "string abc";
// "none" for a record without properties. Doubles are written shortest, so
// a widened float and the double nearest the same text differ.
std::string describe(const SentRecord& record) {
    const std::size_t count =
        record.ints.size() + record.doubles.size() + record.strings.size() + record.otherProperties;
    if (count == 0) {
        return "none";
    }
    if (count != 1) {
        return "several properties";
    }
    if (!record.ints.empty()) {
        return "int " + std::to_string(record.ints[0].second);
    }
    if (!record.doubles.empty()) {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, record.doubles[0].second).ptr;
        return "double " + std::string(text, end);
    }
    if (!record.strings.empty()) {
        return "string " + record.strings[0].second;
    }
    return "another kind";
}

// Sends `data` as a record of schema "probe", then a marker; returns what
// arrived of "probe": its description, or "not sent".
std::string sendAndDescribe(JsonContainer data) {
    const std::string marker = menutest::uniqueMarker();
    PagoraMetricsWrapper::getInstance().emit("probe", std::move(data));
    PagoraMetricsWrapper::getInstance().emit(marker, std::string("end"));
    std::vector<SentRecord> records;
    if (!fakeMetrics().takeThrough(marker, records)) {
        return "marker never arrived";
    }
    if (records.size() == 1) {
        return "not sent";
    }
    if (records.size() != 2 || records[0].schema != "probe" || records[0].version != 0) {
        return "unexpected records";
    }
    return describe(records[0]);
}

struct KindRow {
    const char* member;  // JSON text of the one member "v"
    const char* sent;    // what the record carries
};

// The kind a member's text reads as. Numbers come from the JSON container as
// "C" text, so every row holds whatever the process locale is.
const KindRow kKindRows[] = {
    {"\"42\"", "int 42"},
    {"42", "int 42"},
    {"\"-3\"", "int -3"},
    {"\" 7 \"", "int 7"},
    {"\"12\"", "int 12"},
    {"\"2147483647\"", "int 2147483647"},
    {"\"1.5\"", "double 1.5"},
    {"1.5", "double 1.5"},
    {"0.25", "double 0.25"},
    {"\"2e3\"", "double 2000"},
    {"\"3.\"", "double 3"},
    // The float nearest 0.1, widened: not the double nearest 0.1.
    {"0.1", "double 0.10000000149011612"},
    {"\"abc\"", "string abc"},
    {"\"12abc\"", "string 12abc"},
    {"\"0x1F\"", "string 0x1F"},
    {"\"1.2.3\"", "string 1.2.3"},
    {"\"1,5\"", "string 1,5"},
    {"true", "int 1"},
    {"false", "int 0"},
    // The container writes 3.0 as "3".
    {"3.0", "int 3"},
    // Texts that read as a number to their end but do not convert.
    {"\"\"", "not sent"},
    {"\"   \"", "not sent"},
    {"\"-\"", "not sent"},
    {"\"4294967296\"", "not sent"},
    {"2147483648", "not sent"},
    {"\".\"", "not sent"},
    {"1e40", "not sent"},
    {"\"1e-50\"", "not sent"},
    // Members the container cannot write as text.
    {"{}", "not sent"},
    {"{\"a\":1}", "not sent"},
    {"[1]", "not sent"},
    {"null", "not sent"},
};

void expectKindTable() {
    for (const KindRow& row : kKindRows) {
        const std::string object = std::string("{\"v\":") + row.member + "}";
        EXPECT_EQ(sendAndDescribe(JsonContainer::parseJson(object)), row.sent) << "member " << row.member;
    }
}

TEST(MetricsWrapper, MemberTextDecidesThePropertyKind) { expectKindTable(); }

TEST(MetricsWrapper, MemberKindsHoldUnderADecimalCommaLocale) {
    DecimalCommaLocale locale;
    if (!locale.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma could be made here";
    }
    expectKindTable();
}

TEST(MetricsWrapper, DataThatIsNotAnObject) {
    const KindRow rows[] = {
        {"null", "none"},   {"{}", "none"},         {"[]", "none"},        {"\"\"", "none"},
        {"5", "not sent"},  {"true", "not sent"},   {"[1]", "not sent"},   {"\"abc\"", "not sent"},
    };
    for (const KindRow& row : rows) {
        EXPECT_EQ(sendAndDescribe(JsonContainer::parseJson(row.member)), row.sent) << "data " << row.member;
    }
    // A default container (null) too.
    EXPECT_EQ(sendAndDescribe(JsonContainer()), "none");
}

TEST(MetricsWrapper, OneBadMemberKeepsTheWholeRecordBack) {
    EXPECT_EQ(sendAndDescribe(JsonContainer::parseJson(R"({"a":"1","b":"","c":"x"})")), "not sent");
}

TEST(MetricsWrapper, InfoRecordAndOrderOfTwoEmits) {
    PagoraMetricsWrapper& wrapper = PagoraMetricsWrapper::getInstance();
    wrapper.emit("pagora_open_aamenu_v2", std::string("success"));
    wrapper.emit("second", JsonContainer::parseJson(R"({"n":"12"})"));

    std::vector<SentRecord> records;
    ASSERT_TRUE(fakeMetrics().takeThrough("second", records)) << "the second record never arrived";
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].schema, "pagora_open_aamenu_v2");
    EXPECT_EQ(records[0].version, 0u);
    EXPECT_EQ(records[0].strings, (std::vector<std::pair<std::string, std::string>>{{"info", "success"}}));
    EXPECT_EQ(describe(records[0]), "string success");
    EXPECT_EQ(records[1].schema, "second");
    EXPECT_EQ(records[1].ints, (std::vector<std::pair<std::string, int>>{{"n", 12}}));
}

TEST(MetricsWrapper, RecordKeepsItsOwnCopyOfTheData) {
    JsonContainer document = JsonContainer::parseJson(R"({"inner":{"a":"x"}})");
    JsonContainer inner = document["inner"];  // shares the document
    fakeMetrics().holdNext();
    PagoraMetricsWrapper::getInstance().emit("held", std::string("x"));
    ASSERT_TRUE(fakeMetrics().waitUntilHeld()) << "the first record never reached the client";
    // Queued while the worker is busy, then changed before it runs.
    PagoraMetricsWrapper::getInstance().emit("copy", std::move(inner));
    document["inner"]["a"] = JsonContainer::createJsonValue<std::string>("changed");
    fakeMetrics().release();

    std::vector<SentRecord> records;
    ASSERT_TRUE(fakeMetrics().takeThrough("copy", records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(describe(records[1]), "string x");
}

TEST(MetricsWrapper, EmitReturnsWhileTheClientIsBusy) {
    fakeMetrics().holdNext();
    PagoraMetricsWrapper::getInstance().emit("held", std::string("x"));
    ASSERT_TRUE(fakeMetrics().waitUntilHeld()) << "the first record never reached the client";

    auto emitted = std::async(std::launch::async, [] {
        PagoraMetricsWrapper::getInstance().emit("meanwhile", JsonContainer::parseJson(R"({"a":1})"));
    });
    const bool returned = emitted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    fakeMetrics().release();
    EXPECT_TRUE(returned) << "emit waited for the client";

    std::vector<SentRecord> records;
    ASSERT_TRUE(fakeMetrics().takeThrough("meanwhile", records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].schema, "held");
}

TEST(MetricsWrapper, FailedPostDoesNotStopTheSender) {
    fakeMetrics().failSchema("failing");
    PagoraMetricsWrapper::getInstance().emit("failing", std::string("x"));
    PagoraMetricsWrapper::getInstance().emit("after", std::string("y"));
    std::vector<SentRecord> records;
    const bool arrived = fakeMetrics().takeThrough("after", records);
    fakeMetrics().failSchema("");
    ASSERT_TRUE(arrived) << "the record after a failed post never arrived";
    ASSERT_EQ(records.size(), 1u);
}

TEST(MetricsWrapper, FirstUseFromManyThreadsMakesOneWrapper) {
    std::vector<std::future<PagoraMetricsWrapper*>> seen;
    for (int i = 0; i < 8; ++i) {
        seen.push_back(std::async(std::launch::async, [] { return &PagoraMetricsWrapper::getInstance(); }));
    }
    PagoraMetricsWrapper* first = seen[0].get();
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].get(), first);
    }
}

// The wrapper is never torn down at exit, so a post that never returns
// cannot hold the process: it ends as soon as main returns.
TEST(MetricsWrapper, ProcessEndsWhileAPostHangs) {
    EXPECT_EQ(corvanetest::runToEnd({GLYPHORA_METRICS_EXIT_HARNESS}, std::chrono::seconds(10)), 0)
        << "the harness did not end by itself with status 0";
}

}  // namespace
