#include "FakeDaemon.h"
#include "pagora/tallyport/TallyportClientEink.h"
#include "pndk/metrics/Metrics.h"
#include "pndk/metrics/Payload.h"
#include "pndk/metrics/TpClientImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using pndk::metrics::Client;
using pndk::metrics::Metrics;
using pndk::metrics::Payload;
using pndk::metrics::TpClientImpl;

namespace {

class RecordingClient : public Client {
public:
    void EmitRecord(const Payload& payload) override { schemas.push_back(payload.getSchemaName()); }
    std::vector<std::string> schemas;
};

// Every test starts and ends without a process-wide emitter.
class MetricsBinding : public ::testing::Test {
protected:
    void SetUp() override { Metrics::deleteInstance(); }
    void TearDown() override { Metrics::deleteInstance(); }
};

void emit(Metrics& metrics, const std::string& schema) {
    Payload payload(schema, 0);
    metrics.EmitRecord(payload);
}

}  // namespace

TEST(MetricsPayload, KeepsEveryPropertyInOrder) {
    Payload payload("schema", 3);
    payload.addProperty("n", 1);
    payload.addProperty("n", 2);
    payload.addProperty("s", std::string("x"));
    payload.addProperty("s", static_cast<const char*>(nullptr));
    payload.addProperty("c", "text");
    payload.addProperty("l", 5LL);
    payload.addProperty("d", 0.5);
    payload.addProperty("b", true);

    EXPECT_EQ(payload.getSchemaName(), "schema");
    EXPECT_EQ(payload.getSchemaVersion(), 3u);
    EXPECT_EQ(payload.getInts(), (std::vector<std::pair<std::string, int>>{{"n", 1}, {"n", 2}}));
    EXPECT_EQ(payload.getStrings(), (std::vector<std::pair<std::string, std::string>>{{"s", "x"}, {"c", "text"}}));
    EXPECT_EQ(payload.getLongs(), (std::vector<std::pair<std::string, long long>>{{"l", 5}}));
    EXPECT_EQ(payload.getDoubles(), (std::vector<std::pair<std::string, double>>{{"d", 0.5}}));
    EXPECT_EQ(payload.getBools(), (std::vector<std::pair<std::string, bool>>{{"b", true}}));
}

TEST_F(MetricsBinding, FirstClientStaysBound) {
    RecordingClient a;
    RecordingClient b;
    auto first = Metrics::GetInstance(a);
    auto second = Metrics::GetInstance(b);
    EXPECT_EQ(first, second);
    emit(*second, "one");
    EXPECT_EQ(a.schemas, std::vector<std::string>{"one"});
    EXPECT_TRUE(b.schemas.empty());
    // The default-sink overload returns the existing emitter too.
    EXPECT_EQ(Metrics::GetInstance(), first);
}

TEST_F(MetricsBinding, DeleteInstanceLeavesHeldCopiesWorking) {
    RecordingClient a;
    RecordingClient b;
    auto old = Metrics::GetInstance(a);
    Metrics::deleteInstance();
    auto fresh = Metrics::GetInstance(b);
    EXPECT_NE(old, fresh);
    emit(*old, "old");
    emit(*fresh, "fresh");
    EXPECT_EQ(a.schemas, std::vector<std::string>{"old"});
    EXPECT_EQ(b.schemas, std::vector<std::string>{"fresh"});

    Metrics::deleteInstance();
    auto byDefault = Metrics::GetInstance();
    EXPECT_NE(byDefault, fresh);
    EXPECT_EQ(Metrics::GetInstance(a), byDefault);
}

// What the default sink makes of a record: the daemon's request line, or
// nothing at all.
TEST(MetricsSink, ConversionRules) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const auto client = std::make_shared<pagora::tallyport::TallyportClientEink>(daemon.port());
    TpClientImpl sink(client);
    Metrics metrics(sink);

    struct Case {
        const char* what;
        std::function<void(Payload&)> fill;
        std::string query;
    };
    const std::vector<Case> cases = {
        {"bool before string", [](Payload& p) { p.addProperty("a", std::string("s")); p.addProperty("a", true); },
         "schemaName=m&schemaVersion=0&BOOL_a=true"},
        {"double before int before long",
         [](Payload& p) {
             p.addProperty("x", 7LL);
             p.addProperty("x", 1);
             p.addProperty("x", 0.25);
             p.addProperty("y", 9LL);
             p.addProperty("y", 2);
         },
         "schemaName=m&schemaVersion=0&DOUBLE_x=0.25&INT_y=2"},
        {"first of one kind", [](Payload& p) { p.addProperty("n", 1); p.addProperty("n", 2); },
         "schemaName=m&schemaVersion=0&INT_n=1"},
        {"long type word follows the value",
         [](Payload& p) {
             p.addProperty("small", 5LL);
             p.addProperty("big", 8589934592LL);
         },
         "schemaName=m&schemaVersion=0&LONG_big=8589934592&INT_small=5"},
        {"empty text takes the name",
         [](Payload& p) {
             p.addProperty("e", std::string());
             p.addProperty("e", "later");
         },
         "schemaName=m&schemaVersion=0"},
        {"no properties", [](Payload&) {}, ""},
    };
    size_t expectedLines = 0;
    for (const auto& c : cases) {
        Payload payload("m", 0);
        c.fill(payload);
        metrics.EmitRecord(payload);
        ASSERT_TRUE(client->waitUntilSent(std::chrono::seconds(10))) << c.what;
        const auto lines = daemon.requestLines();
        if (c.query.empty()) {
            EXPECT_EQ(lines.size(), expectedLines) << c.what << ": something was sent";
            continue;
        }
        ++expectedLines;
        ASSERT_EQ(lines.size(), expectedLines) << c.what;
        EXPECT_EQ(lines.back(), "POST /command/emitRecord?" + c.query + " HTTP/1.1") << c.what;
    }
}
