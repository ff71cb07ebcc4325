#include "FakeDaemon.h"
#include "pagora/network/CurlClient.h"
#include <curl/curl.h>
#include "pagora/tallyport/Payload.h"
#include "pagora/tallyport/TallyportClientEink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using pagora::tallyport::Payload;
using pagora::tallyport::TallyportClientEink;

namespace {

const std::string kNon200 = "TallyportClientEink::EmitRecord: Received a non-200 response from the Tallyport service: ";

std::string requestLine(const std::string& query) { return "POST /command/emitRecord?" + query + " HTTP/1.1"; }

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(TallyportBuilder, FirstValueOfANameStays) {
    Payload::Builder builder("s", 1);
    EXPECT_FALSE(builder.containsField("k"));
    builder.addInteger("k", 1).addString("k", "z").addDouble("k", 2.5).addBoolean("k", false).addLong("k", 9);
    builder.addString("empty", "").addString("empty", "later");
    EXPECT_TRUE(builder.containsField("k"));
    EXPECT_TRUE(builder.containsField("empty"));

    auto payload = builder.build();
    const Json::Value& fields = *payload->getFields();
    EXPECT_EQ(fields["k"].type(), Json::intValue);
    EXPECT_EQ(fields["k"].asInt(), 1);
    EXPECT_TRUE(fields["empty"].isNull());
}

TEST(TallyportBuilder, PayloadSharesTheBuildersStore) {
    Payload::Builder builder("s", 4294967295u);
    auto payload = builder.build();
    EXPECT_TRUE(payload->getFields()->isNull());
    builder.addInteger("late", 5);
    Payload copy(*payload);
    EXPECT_EQ(copy.getFields(), payload->getFields());
    EXPECT_EQ((*copy.getFields())["late"].asInt(), 5);
    EXPECT_EQ(copy.getSchemaName(), "s");
    EXPECT_EQ(static_cast<unsigned>(copy.getSchemaVersion()), 4294967295u);
}

struct DoubleCase {
    double value;
    const char* text;
};

// The wire text of doubles, the same in every locale.
const DoubleCase kDoubleCases[] = {
        {3.0, "3.0"},
        {2.0, "2.0"},
        {0.5, "0.5"},
        {0.1, "0.10000000000000001"},
        {-0.0, "-0.0"},
        {1e21, "1e+21"},
        {-1.5e-7, "-1.4999999999999999e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "1e+9999"},
    {-std::numeric_limits<double>::infinity(), "-1e+9999"},
};

// LC_NUMERIC set to a locale that writes a decimal comma, for the life of
// the object. When the system has none installed, one is compiled with
// localedef into a temporary folder and found through LOCPATH.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        if (use()) {
            return;
        }
        char pattern[] = "/tmp/pagora-locale-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder_ = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + folder_ + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", folder_.c_str(), 1);
            use();
        }
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        if (!folder_.empty()) {
            unsetenv("LOCPATH");
            (void)std::system(("rm -rf '" + folder_ + "'").c_str());
        }
    }
    bool active() const { return active_; }

private:
    bool use() {
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
        return active_;
    }

    std::string folder_;
    bool active_ = false;
};

TEST(TallyportClient, DoubleText) {
    for (const auto& c : kDoubleCases) {
        EXPECT_EQ(TallyportClientEink::doubleText(c.value), c.text);
        // The same text as the field store gives for its own doubles.
        if (!std::isnan(c.value) && !std::isinf(c.value)) {
            EXPECT_EQ(Json::Value(c.value).asString(), c.text);
        }
    }
}

TEST(TallyportClient, DoubleTextIgnoresADecimalCommaLocale) {
    DecimalCommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no locale with a decimal comma (Debian package locales)";
    }
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    ASSERT_STREQ(printed, "0,5") << "the locale is not in effect";
    for (const auto& c : kDoubleCases) {
        EXPECT_EQ(TallyportClientEink::doubleText(c.value), c.text);
    }
}

// Each case builds one record; the daemon must see exactly `query` (or
// nothing when it is empty).
TEST(TallyportClient, QueryStringReachesDaemon) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.running());
    TallyportClientEink client(daemon.port());

    struct Case {
        const char* what;
        std::function<void(Payload::Builder&)> fill;
        std::string query;
        std::string schema = "s";
        unsigned version = 1;
    };
    const std::vector<Case> cases = {
        {"field order and types",
         [](Payload::Builder& b) { b.addBoolean("b", true).addInteger("a", 3).addString("c", "x y"); },
         "schemaName=s&schemaVersion=1&INT_a=3&BOOL_b=true&STRING_c=x%20y"},
        {"byte order, prefix first", [](Payload::Builder& b) { b.addInteger("ab", 1).addInteger("a", 2).addInteger("B", 3); },
         "schemaName=s&schemaVersion=1&INT_B=3&INT_a=2&INT_ab=1"},
        {"top of INT", [](Payload::Builder& b) { b.addLong("n", 4294967295LL); }, "schemaName=s&schemaVersion=1&INT_n=4294967295"},
        {"above INT", [](Payload::Builder& b) { b.addLong("n", 4294967296LL); }, "schemaName=s&schemaVersion=1&LONG_n=4294967296"},
        {"bottom of INT", [](Payload::Builder& b) { b.addLong("n", -2147483648LL); }, "schemaName=s&schemaVersion=1&INT_n=-2147483648"},
        {"below INT", [](Payload::Builder& b) { b.addLong("n", -2147483649LL); }, "schemaName=s&schemaVersion=1&LONG_n=-2147483649"},
        {"small long", [](Payload::Builder& b) { b.addLong("n", 7); }, "schemaName=s&schemaVersion=1&INT_n=7"},
        {"whole double", [](Payload::Builder& b) { b.addDouble("d", 3); }, "schemaName=s&schemaVersion=1&DOUBLE_d=3.0"},
        {"bool false", [](Payload::Builder& b) { b.addBoolean("f", false); }, "schemaName=s&schemaVersion=1&BOOL_f=false"},
        {"unreserved", [](Payload::Builder& b) { b.addString("t", "a~b-c_d.e"); }, "schemaName=s&schemaVersion=1&STRING_t=a~b-c_d.e"},
        {"percent", [](Payload::Builder& b) { b.addString("t", "100%"); }, "schemaName=s&schemaVersion=1&STRING_t=100%25"},
        {"utf-8", [](Payload::Builder& b) { b.addString("t", "\xC3\xA9"); }, "schemaName=s&schemaVersion=1&STRING_t=%C3%A9"},
        {"reserved", [](Payload::Builder& b) { b.addString("t", "a/b&c=d+e?"); },
         "schemaName=s&schemaVersion=1&STRING_t=a%2Fb%26c%3Dd%2Be%3F"},
        {"first value wins", [](Payload::Builder& b) { b.addInteger("k", 1).addString("k", "z"); },
         "schemaName=s&schemaVersion=1&INT_k=1"},
        {"only an empty text", [](Payload::Builder& b) { b.addString("e", ""); }, "schemaName=s&schemaVersion=1"},
        {"largest version", [](Payload::Builder& b) { b.addInteger("a", 1); }, "schemaName=s&schemaVersion=4294967295&INT_a=1", "s",
         4294967295u},
        {"names and schema encoded", [](Payload::Builder& b) { b.addString("x=y&z", "1"); },
         "schemaName=a%20b%26c&schemaVersion=0&STRING_x%3Dy%26z=1", "a b&c", 0},
        {"no fields", [](Payload::Builder&) {}, ""},
    };
    size_t expectedLines = 0;
    for (const auto& c : cases) {
        Payload::Builder builder(c.schema, c.version);
        c.fill(builder);
        testing::internal::CaptureStderr();
        client.EmitRecord(builder.build());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find(kNon200), std::string::npos) << c.what << "\n" << err;

        const auto lines = daemon.requestLines();
        if (c.query.empty()) {
            EXPECT_EQ(lines.size(), expectedLines) << c.what << ": something was sent";
            EXPECT_EQ(err, "") << c.what;
            continue;
        }
        ++expectedLines;
        ASSERT_EQ(lines.size(), expectedLines) << c.what;
        EXPECT_EQ(lines.back(), requestLine(c.query)) << c.what;
    }
}

TEST(TallyportClient, EmptyPayloadSendsNothing) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.running());
    TallyportClientEink client(daemon.port());
    client.EmitRecord(nullptr);
    client.EmitRecord(std::make_shared<Payload>("s", 1, nullptr));
    client.EmitRecord(std::make_shared<Payload>("s", 1, std::make_shared<Json::Value>(Json::objectValue)));
    EXPECT_TRUE(daemon.requestLines().empty());
}

TEST(TallyportClient, FailedPostIsPrintedWithItsCode) {
    FakeDaemon refusing(503);
    ASSERT_TRUE(refusing.running());
    struct Case {
        const char* what;
        std::uint16_t port;
        std::string code;
    };
    const Case cases[] = {
        {"nothing listening", unusedPort(), "7"},  // CURLE_COULDNT_CONNECT
        {"non-200 reply", refusing.port(), "503"},
    };
    for (const auto& c : cases) {
        TallyportClientEink client(c.port);
        Payload::Builder builder("s", 1);
        builder.addInteger("a", 1);
        testing::internal::CaptureStderr();
        client.EmitRecord(builder.build());
        const std::string err = testing::internal::GetCapturedStderr();
        // The line ends with the code and no line end.
        EXPECT_TRUE(endsWith(err, kNon200 + c.code)) << c.what << "\n" << err;
    }
    EXPECT_EQ(refusing.requestLines().size(), 1u);
}

TEST(TallyportClient, ConcurrentEmittersEachGetThrough) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.running());
    TallyportClientEink client(daemon.port());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&client, t] {
            for (int i = 0; i < 5; ++i) {
                Payload::Builder builder("s", 1);
                builder.addInteger("t", t).addInteger("i", i);
                client.EmitRecord(builder.build());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(daemon.requestLines().size(), 20u);
}

TEST(CurlClient, PostsBodyAndReturnsStatus) {
    FakeDaemon daemon(404);
    ASSERT_TRUE(daemon.running());
    pagora::network::CurlClient curl;
    const std::string url = "http://127.0.0.1:" + std::to_string(daemon.port()) + "/x";
    // A body larger than one read chunk and a null body both go through.
    testing::internal::CaptureStderr();
    EXPECT_EQ(curl.post(url, "X-Test: 1", std::string(100000, 'b').c_str()), 404);
    EXPECT_EQ(curl.post(url, "X-Test: 1", nullptr), 404);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(daemon.requestLines(), (std::vector<std::string>{"POST /x HTTP/1.1", "POST /x HTTP/1.1"}));
}

// A daemon that takes the connection and never answers: the post gives up
// with a time-out instead of holding its caller for good.
TEST(CurlClient, GivesUpOnADaemonThatNeverAnswers) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    pagora::network::CurlClient curl;
    testing::internal::CaptureStderr();
    const long result =
        curl.post("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", "X-Test: 1", "{}");
    testing::internal::GetCapturedStderr();
    close(fd);
    EXPECT_EQ(result, CURLE_OPERATION_TIMEDOUT);
}

// A stop that comes right after a request was answered must still end the
// daemon (it used to be able to miss it and wait in accept() for good).
TEST(FakeMetricsDaemon, StopsRightAfterAnsweringARequest) {
    pagora::network::CurlClient curl;
    for (int round = 0; round < 10; ++round) {
        FakeDaemon daemon;
        ASSERT_TRUE(daemon.running());
        testing::internal::CaptureStderr();
        const long status = curl.post("http://127.0.0.1:" + std::to_string(daemon.port()) + "/x", "X-Test: 1", "");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(daemon.stop(3000)) << "round " << round;
    }
}

// A chunk size near the top of size_t must not wrap the body limit check
// and leave the daemon waiting for data that never comes.
TEST(FakeMetricsDaemon, HugeChunkSizeIsRefusedAtOnce) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(daemon.port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval timeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request =
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nfffffffffffffffb\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char reply[64];
    EXPECT_EQ(read(fd, reply, sizeof reply), 0) << "the daemon should drop the connection unanswered";
    close(fd);
    EXPECT_TRUE(daemon.requestLines().empty());
}
