#include "FakeDaemon.h"
#include "pagora/network/SoupClient.h"
#include "pagora/tallyport/Payload.h"
#include "pagora/tallyport/TallyportClientEink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using pagora::tallyport::Payload;
using pagora::tallyport::TallyportClientEink;

namespace {

// Time enough for a daemon on loopback to take a few records.
constexpr std::chrono::seconds kSent(10);

const std::string kNon200 = "TallyportClientEink::EmitRecord: Received a non-200 response from the Tallyport service: ";

std::string requestLine(const std::string& query) { return "POST /command/emitRecord?" + query + " HTTP/1.1"; }

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A loopback listener of the test's own, for what the fake daemon cannot
// show: the raw bytes of a request, a connection closed unanswered, a
// daemon that never takes the connection.
class RawListener {
public:
    enum Script { kContinueThenOk, kOkWithoutContinue, kContinueThenShortReply, kCloseUnanswered };

    RawListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RawListener() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // Whether a connection waits to be taken within `ms`; it stays waiting.
    bool connectionWithin(int ms) const {
        pollfd ready{fd_, POLLIN, 0};
        return poll(&ready, 1, ms) == 1;
    }
    // Everything the connections brought before their replies, in turn.
    const std::string& received() const { return received_; }

    // Takes one connection (waiting at most 10 s) and plays `script` on it:
    // a 100 Continue after the head, then once the body has ended a 200
    // (whole, or with 2 of its 10 body bytes); a 200 once the body has
    // ended, with no 100 ever, as a daemon that reads the whole request
    // before it answers; or a close once the request is in, unanswered.
    void answer(Script script) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1) {
            received_ += "<no connection within 10 s>";
            return;
        }
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        timeval timeout{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // What an earlier connection brought stays in front.
        const std::size_t start = received_.size();
        std::size_t head = std::string::npos;
        while (head == std::string::npos && fill(client)) {
            head = received_.find("\r\n\r\n", start);
        }
        if (head == std::string::npos) {
            close(client);
            return;
        }
        if (script == kContinueThenOk || script == kContinueThenShortReply) {
            const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
            send(client, proceed.data(), proceed.size(), MSG_NOSIGNAL);
        }
        // Read whole: a close with bytes unread would reset the connection.
        while (!endsWith(received_.substr(head + 4), "0\r\n\r\n") && fill(client)) {
        }
        if (script == kCloseUnanswered) {
            close(client);
            return;
        }
        const std::string reply = script != kContinueThenShortReply ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
                                                                    : "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab";
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(client);
    }

private:
    bool fill(int client) {
        char chunk[4096];
        const ssize_t got = recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        received_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
};

// An HTTP client whose first post waits until the test opens the gate or the
// client is aborted (10 s at most); it notes every URL and the thread each
// post ran on.
class GatedHttpClient : public pagora::network::HttpClient {
public:
    long post(std::string url, std::string, const char*) override {
        std::unique_lock<std::mutex> lock(mutex_);
        urls_.push_back(url);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        if (urls_.size() == 1) {
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_ || aborted_; });
        }
        return aborted_ ? pagora::network::SoupClient::kAborted : 200;
    }
    void abort() override {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitForFirstPost() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !urls_.empty(); });
    }
    std::vector<std::string> urls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return urls_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    bool aborted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return aborted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> urls_;
    std::vector<std::thread::id> threads_;
    bool open_ = false;
    bool aborted_ = false;
};

std::shared_ptr<Payload> numbered(int n) {
    Payload::Builder builder("s", 1);
    builder.addInteger("n", n);
    return builder.build();
}

std::string numberedUrl(std::uint16_t port, int n) {
    return "http://127.0.0.1:" + std::to_string(port) + "/command/emitRecord?schemaName=s&schemaVersion=1&INT_n=" +
           std::to_string(n);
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
        std::string pattern = ::testing::TempDir() + "pagora-locale-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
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
        const bool sent = client.waitUntilSent(kSent);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sent) << c.what;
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
    ASSERT_TRUE(client.waitUntilSent(kSent));
    EXPECT_TRUE(daemon.requestLines().empty());
}

// Each failed post is a whole line of its own with its code, so that a
// daemon that refuses or is away for a while leaves a readable error stream.
TEST(TallyportClient, FailedPostsArePrintedAsWholeLinesWithTheirCode) {
    FakeDaemon refusing(503);
    ASSERT_TRUE(refusing.running());
    RawListener closing;
    ASSERT_TRUE(closing.listening());
    std::thread closingDaemon([&closing] { closing.answer(RawListener::kCloseUnanswered); });
    struct Case {
        const char* what;
        std::uint16_t port;
        int records;
        std::string code;
    };
    const Case cases[] = {
        {"nothing listening", unusedPort(), 3, "7"},  // CURLE_COULDNT_CONNECT
        {"non-200 reply", refusing.port(), 3, "503"},
        {"closed without a reply", closing.port(), 1, "52"},
    };
    for (const auto& c : cases) {
        TallyportClientEink client(c.port);
        testing::internal::CaptureStderr();
        for (int n = 0; n < c.records; ++n) {
            client.EmitRecord(numbered(n));
        }
        const bool sent = client.waitUntilSent(kSent);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sent) << c.what;
        std::string expected;
        for (int n = 0; n < c.records; ++n) {
            expected += kNon200 + c.code + "\n";
        }
        EXPECT_EQ(err, expected) << c.what;
    }
    closingDaemon.join();
    EXPECT_EQ(refusing.requestLines().size(), 3u);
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
    ASSERT_TRUE(client.waitUntilSent(kSent));
    EXPECT_EQ(daemon.requestLines().size(), 20u);
}

// A daemon that hangs holds none of the emitting threads: their records wait
// behind the post in flight, and when more wait than the queue holds the
// oldest go, told in one counted line.
TEST(TallyportClient, EmitsReturnWhileAPostHangsAndTheOldestWaitingRecordsGo) {
    const auto http = std::make_shared<GatedHttpClient>();
    TallyportClientEink client(7, http);
    const int extra = 5;
    const int last = static_cast<int>(TallyportClientEink::kQueueCapacity) + extra;

    testing::internal::CaptureStderr();
    client.EmitRecord(numbered(0));
    const bool posting = http->waitForFirstPost();
    for (int n = 1; n <= last; ++n) {
        client.EmitRecord(numbered(n));
    }
    http->open();
    const bool sent = client.waitUntilSent(kSent);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(posting);
    ASSERT_TRUE(sent);

    for (const std::thread::id& thread : http->threads()) {
        EXPECT_NE(thread, std::this_thread::get_id()) << "a post ran on the emitting thread";
    }
    std::vector<std::string> expected = {numberedUrl(7, 0)};
    for (int n = 1 + extra; n <= last; ++n) {
        expected.push_back(numberedUrl(7, n));
    }
    EXPECT_EQ(http->urls(), expected);
    EXPECT_EQ(err, "TallyportClientEink: the metrics daemon is slow or away, dropped the 5 oldest records\n");
}

// The end of the client neither waits for a post that hangs nor loses the
// records a daemon that answers can still take.
TEST(TallyportClient, EndAbortsAHangingPostAndCountsTheRecordsLeft) {
    const auto http = std::make_shared<GatedHttpClient>();
    testing::internal::CaptureStderr();
    {
        TallyportClientEink client(7, http);
        for (int n = 0; n < 3; ++n) {
            client.EmitRecord(numbered(n));
        }
        ASSERT_TRUE(http->waitForFirstPost());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(http->aborted());
    EXPECT_EQ(http->urls().size(), 1u);
    EXPECT_EQ(err, kNon200 + "42\nTallyportClientEink: the metrics daemon is slow or away, dropped the 2 oldest records\n");
}

// The flush is given ample time: what is shown is that the end sends what
// waits rather than dropping it, not how fast three posts go.
TEST(TallyportClient, RecordsEmittedRightBeforeTheEndStillLeave) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.running());
    {
        TallyportClientEink client(daemon.port(), std::make_shared<pagora::network::SoupClient>(),
                                   std::chrono::seconds(30));
        for (int n = 0; n < 3; ++n) {
            client.EmitRecord(numbered(n));
        }
    }
    EXPECT_EQ(daemon.requestLines().size(), 3u);
}

TEST(SoupClient, PostsBodyAndReturnsStatus) {
    FakeDaemon daemon(404);
    ASSERT_TRUE(daemon.running());
    pagora::network::SoupClient client;
    const std::string url = "http://127.0.0.1:" + std::to_string(daemon.port()) + "/x";
    // A large body and a null body both go through.
    EXPECT_EQ(client.post(url, "X-Test: 1", std::string(100000, 'b').c_str()), 404);
    EXPECT_EQ(client.post(url, "X-Test: 1", nullptr), 404);
    EXPECT_EQ(daemon.requestLines(), (std::vector<std::string>{"POST /x HTTP/1.1", "POST /x HTTP/1.1"}));
}

// The daemon gets the request it always got, header for header: one
// header more or less (a kept-alive connection, an accepted encoding) is
// a request it has never been tested with. None asks the daemon for a 100
// Continue: every record arrives whole, also at a daemon that reads the
// whole request before it answers and never sends one.
TEST(SoupClient, EveryRecordReachesTheDaemonAsItsRequestByteForByte) {
    struct DaemonCase {
        const char* what;
        RawListener::Script script;
    };
    const DaemonCase cases[] = {
        {"answers 100 Continue", RawListener::kContinueThenOk},
        {"never answers 100 Continue", RawListener::kOkWithoutContinue},
    };
    constexpr int kRecords = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawListener listener;
        ASSERT_TRUE(listener.listening());
        // One connection for each record.
        std::thread daemon([&listener, &c] {
            for (int n = 0; n < kRecords; ++n) {
                listener.answer(c.script);
            }
        });
        TallyportClientEink client(listener.port());
        testing::internal::CaptureStderr();
        std::string expected;
        for (int n = 0; n < kRecords; ++n) {
            Payload::Builder builder("s", 1);
            builder.addInteger("a", n);
            client.EmitRecord(builder.build());
            expected += "POST /command/emitRecord?schemaName=s&schemaVersion=1&INT_a=" + std::to_string(n) +
                        " HTTP/1.1\r\n"
                        "Host: 127.0.0.1:" + std::to_string(listener.port()) + "\r\n"
                        "Accept: */*\r\n"
                        "Transfer-Encoding: chunked\r\n"
                        "Content-Type: application/json; charset=utf-8\r\n"
                        "\r\n"
                        "0\r\n\r\n";
        }
        const bool sent = client.waitUntilSent(kSent);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sent);
        daemon.join();
        EXPECT_EQ(err, "");
        EXPECT_EQ(listener.received(), expected);
    }
}

// A daemon that takes the connection and never answers: the post gives up
// with a time-out instead of holding its caller for good.
TEST(SoupClient, GivesUpOnADaemonThatNeverAnswers) {
    RawListener listener;  // never accepts: the kernel completes the connection
    ASSERT_TRUE(listener.listening());
    pagora::network::SoupClient client;
    const long result = client.post("http://127.0.0.1:" + std::to_string(listener.port()) + "/x", "X-Test: 1", "{}");
    EXPECT_EQ(result, pagora::network::SoupClient::kTimedOut);
}

// An abort ends the post in flight on its own thread at once, and every
// later post too.
TEST(SoupClient, AbortEndsThePostInFlightAndEveryLaterOne) {
    RawListener listener;  // never accepts: the post waits for its reply
    ASSERT_TRUE(listener.listening());
    pagora::network::SoupClient client;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";
    long result = 0;
    std::thread poster([&] { result = client.post(url, "X-Test: 1", ""); });
    const bool connected = listener.connectionWithin(10000);
    client.abort();
    poster.join();
    ASSERT_TRUE(connected);
    EXPECT_EQ(result, pagora::network::SoupClient::kAborted);
    EXPECT_EQ(client.post(url, "X-Test: 1", ""), pagora::network::SoupClient::kAborted);
}

// Failures keep the numbers that the non-200 line has always shown for
// them; no TLS is ever attempted.
TEST(SoupClient, FailuresKeepTheirNumbers) {
    RawListener closing, cut;
    ASSERT_TRUE(closing.listening());
    ASSERT_TRUE(cut.listening());
    std::thread closingDaemon([&closing] { closing.answer(RawListener::kCloseUnanswered); });
    std::thread cutDaemon([&cut] { cut.answer(RawListener::kContinueThenShortReply); });
    using pagora::network::SoupClient;
    struct Case {
        const char* what;
        std::string url;
        long result;
    };
    const Case cases[] = {
        {"closed without a reply", "http://127.0.0.1:" + std::to_string(closing.port()) + "/x", SoupClient::kGotNothing},
        {"body cut short", "http://127.0.0.1:" + std::to_string(cut.port()) + "/x", SoupClient::kPartialReply},
        {"nothing listening", "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x", SoupClient::kCouldntConnect},
        {"https", "https://127.0.0.1:" + std::to_string(closing.port()) + "/x", SoupClient::kUnsupportedProtocol},
        {"not a URL", "127.0.0.1 x", SoupClient::kMalformedUrl},
    };
    SoupClient client;
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        EXPECT_EQ(client.post(c.url, "X-Test: 1", ""), c.result) << c.what;
    }
    // What came of a reply's body goes to standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab");
    closingDaemon.join();
    cutDaemon.join();
}

// A stop that comes right after a request was answered must still end the
// daemon (it used to be able to miss it and wait in accept() for good).
TEST(FakeMetricsDaemon, StopsRightAfterAnsweringARequest) {
    pagora::network::SoupClient client;
    for (int round = 0; round < 10; ++round) {
        FakeDaemon daemon;
        ASSERT_TRUE(daemon.running());
        const long status = client.post("http://127.0.0.1:" + std::to_string(daemon.port()) + "/x", "X-Test: 1", "");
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
