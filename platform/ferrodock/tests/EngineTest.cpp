#include <gtest/gtest.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "PagoraUtils/Logger.h"
#include "TestSupport.h"
#include "tmd/testing/TestHttpServer.h"

namespace ferrodocktest {
namespace {

constexpr std::size_t kBookSize = 100000;

std::string escaped(const std::string& url) {
    char* text = g_uri_escape_string(url.c_str(), nullptr, FALSE);
    std::string result(text);
    g_free(text);
    return result;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeAll(root_.file("book.bin"), pattern(kBookSize));
        writeAll(root_.file("small.txt"), "a small file\n");
    }

    std::string dest(const std::string& name = "out.bin") const { return downloads_.file(name); }

    // Runs one transfer to its end and hands back its final report.
    std::optional<Seen> fetch(tmd::TransferServiceImpl& service, const Ask& ask, RecordingListener& listener) {
        auto desc = describe(ask, &listener);
        tmd::Transfer* transfer = service.enqueue(*desc);
        if (!transfer) return std::nullopt;
        int id = *transfer->getTransferId();
        auto final = listener.waitFinal(id);
        EXPECT_TRUE(final) << "no final report for " << ask.url;
        EXPECT_TRUE(service.obliterate(id, false));
        return final;
    }

    TempDir root_;
    TempDir downloads_;
    tmd::testing::TestHttpServer server_{root_.path()};
};

// A port with a bound socket that does not listen: connecting is refused.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct Outcome {
    const char* name;
    std::string url;  // path on the test server, or a whole URL
    std::map<std::string, std::string> headers;
    int statusCode;
    int responseCode;
    int errorCode;
    bool fileWritten;
    int serverFailures;
};

TEST_F(EngineTest, FinalReportAndWhatIsLeftAtThePath) {
    tmd::TransferServiceImpl service(nullptr);
    service.init();
    RefusingPort refusing;
    std::string etag;
    {
        RecordingListener listener;
        auto first = fetch(service, Ask{server_.url("/book.bin"), dest("first.bin")}, listener);
        ASSERT_TRUE(first && first->fields.headers);
        etag = first->fields.headers->at("ETag");
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/book.bin";
    const std::vector<Outcome> outcomes = {
        {"200", "/book.bin", {{"X-Token", "secret-value"}}, 8, 200, 0, true, 0},
        {"304", "/book.bin", {{"If-None-Match", etag}}, 8, 304, 0, false, 0},
        {"404", "/status/404", {}, 9, 404, 1, false, 0},
        {"503", "/status/503?size=10000", {}, 9, 503, 1, false, 1},
        // A part of a file is no answer to a request for all of it.
        {"206 unasked", "/status/206", {}, 9, 206, 2, false, 0},
        {"refused", refused, {}, 9, 0, 2, false, 0},
        {"truncated", "/truncate/book.bin", {}, 9, 200, 2, false, 0},
        {"redirect", "/redirect?to=" + escaped(server_.url("/book.bin")), {}, 8, 200, 0, true, 0},
        {"redirects", "/redirects/5/book.bin", {}, 8, 200, 0, true, 0},
        {"too many", "/redirects/6/book.bin", {}, 9, 302, 2, false, 0},
        {"to file", "/redirect?to=" + escaped("file:///etc/hostname"), {}, 9, 302, 2, false, 0},
    };
    for (const auto& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        std::string path = dest(std::string(outcome.name) + ".bin");
        std::string url = outcome.url[0] == '/' ? server_.url(outcome.url) : outcome.url;
        RecordingListener listener;
        Ask ask{url, path};
        ask.headers = outcome.headers;
        ask.clientData = "{ \"case\":\"" + std::string(outcome.name) + "\"}";
        auto final = fetch(service, ask, listener);
        ASSERT_TRUE(final);
        const auto& f = final->fields;
        EXPECT_EQ(f.statusCode, outcome.statusCode);
        EXPECT_EQ(f.responseCode, outcome.responseCode);
        EXPECT_EQ(f.errorCode, outcome.errorCode);
        EXPECT_EQ(f.numServerFailure, outcome.serverFailures);
        EXPECT_EQ(f.clientData, ask.clientData);
        EXPECT_EQ(exists(path), outcome.fileWritten);
        EXPECT_FALSE(exists(path + ".partial"));
        if (outcome.fileWritten) {
            EXPECT_EQ(readAll(path), pattern(kBookSize));
            EXPECT_EQ(f.bytesTransferred, static_cast<int>(kBookSize));
            EXPECT_EQ(f.totalLength, static_cast<int>(kBookSize));
            ASSERT_TRUE(f.headers);
            EXPECT_EQ(f.headers->count("ETag"), 1u);
        }
        if (outcome.errorCode == 1) {
            ASSERT_TRUE(f.responseBody);
            EXPECT_EQ(f.errorServerName, std::optional<std::string>("127.0.0.1"));
        }
        if (outcome.errorCode == 2) {
            ASSERT_TRUE(f.responseBody);
            EXPECT_FALSE(f.responseBody->empty());
        }
        std::vector<Seen> all = listener.reports();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().statusCode, 1);
        EXPECT_EQ(all.back().statusCode, outcome.statusCode) << "nothing follows the final report";
    }
}

// How a body's end was known, as the final report tells it: the total
// length equals the bytes where HTTP marked the end (a length met, the last
// chunk) and is 0 where only the server's closing ended the body.
struct BodyEnd {
    const char* name;
    const char* path;
    int statusCode;
    int bytes;
    int totalLength;
};

void PrintTo(const BodyEnd& row, std::ostream* out) { *out << row.name; }

class EngineBodyEndTest : public EngineTest, public ::testing::WithParamInterface<BodyEnd> {};

TEST_P(EngineBodyEndTest, FinalReportTellsWhetherTheEndWasMarked) {
    const BodyEnd& row = GetParam();
    tmd::TransferServiceImpl service(nullptr);
    RecordingListener listener;
    auto final = fetch(service, Ask{server_.url(row.path), dest()}, listener);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->statusCode, row.statusCode);
    if (row.statusCode == 8) {
        EXPECT_EQ(final->fields.bytesTransferred, row.bytes);
        EXPECT_EQ(final->fields.totalLength, row.totalLength);
        EXPECT_EQ(readAll(dest()), pattern(kBookSize).substr(0, row.bytes));
    } else {
        EXPECT_FALSE(exists(dest()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, EngineBodyEndTest,
    ::testing::Values(BodyEnd{"length", "/book.bin", 8, kBookSize, kBookSize},
                      BodyEnd{"shorter_length", "/first/10/book.bin", 8, 10, 10},
                      BodyEnd{"chunks", "/chunked/book.bin", 8, kBookSize, kBookSize},
                      BodyEnd{"closed_without_length", "/unsized/book.bin", 8, kBookSize / 2, 0},
                      BodyEnd{"closed_before_the_last_chunk", "/chunked-cut/book.bin", 9, 0, 0}),
    [](const ::testing::TestParamInfo<BodyEnd>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AFileThatCannotBeWrittenOrPlacedFails) {
    tmd::TransferServiceImpl service(nullptr);
    RecordingListener listener;
    std::string noFolder = downloads_.file("missing/out.bin");
    auto unwritable = fetch(service, Ask{server_.url("/book.bin"), noFolder}, listener);
    ASSERT_TRUE(unwritable);
    EXPECT_EQ(unwritable->statusCode, 9);
    EXPECT_EQ(unwritable->fields.errorCode, 2);
    EXPECT_EQ(unwritable->fields.responseCode, 200);

    // A folder in the way: the body is whole but cannot be renamed into place.
    std::string blocked = dest("blocked");
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    writeAll(blocked + "/keep", "x");
    auto unplaced = fetch(service, Ask{server_.url("/book.bin"), blocked}, listener);
    ASSERT_TRUE(unplaced);
    EXPECT_EQ(unplaced->statusCode, 9);
    EXPECT_EQ(unplaced->fields.errorCode, 2);
    EXPECT_FALSE(exists(blocked + ".partial"));
    EXPECT_EQ(readAll(blocked + "/keep"), "x");
}

TEST_F(EngineTest, ErrorBodiesKeepTheirStart) {
    tmd::TransferServiceImpl service(nullptr);
    RecordingListener listener;
    auto notFound = fetch(service, Ask{server_.url("/status/404"), dest("a")}, listener);
    ASSERT_TRUE(notFound && notFound->fields.responseBody);
    EXPECT_EQ(*notFound->fields.responseBody, "status 404 from the test server\n");
    auto big = fetch(service, Ask{server_.url("/status/500?size=10000"), dest("b")}, listener);
    ASSERT_TRUE(big && big->fields.responseBody);
    EXPECT_EQ(big->fields.responseBody->size(), 4096u);
    EXPECT_EQ(big->fields.responseBody->substr(0, 3), "abc");
}

TEST_F(EngineTest, HeadersReachTheServerButTheirValuesNeverTheLog) {
    std::vector<PagoraUtils::LogLine> lines;
    std::mutex linesMutex;
    PagoraUtils::Logger::setTestSink([&](const PagoraUtils::LogLine& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    tmd::TransferServiceImpl service(nullptr);
    RecordingListener listener;
    Ask ask{server_.url("/small.txt"), dest()};
    ask.headers = {{"X-Session-Token", "s3cr3t-token"}, {"X-Empty", ""}};
    auto final = fetch(service, ask, listener);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->statusCode, 8);
    Ask bad{server_.url("/small.txt"), dest("bad")};
    bad.headers = {{"X-Session-Token", "s3cr3t-token\r\nX-Evil: 1"}};
    EXPECT_EQ(service.enqueue(*describe(bad, &listener)), nullptr);
    PagoraUtils::Logger::setTestSink({});

    auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("X-Session-Token"), "s3cr3t-token");
    bool sentEmpty = false;
    for (const auto& header : requests.back().headers) sentEmpty |= header.first == "X-Empty";
    EXPECT_TRUE(sentEmpty);
    bool named = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.message.find("s3cr3t"), std::string::npos) << line.message;
        named |= line.message.find("X-Session-Token") != std::string::npos;
    }
    EXPECT_TRUE(named) << "header names are logged";
}

TEST_F(EngineTest, RefusedEnqueuesKeepNothing) {
    tmd::TransferServiceImpl service(nullptr);
    struct Bad {
        const char* name;
        Ask ask;
    };
    Ask good{server_.url("/small.txt"), dest()};
    std::vector<Bad> cases;
    auto add = [&](const char* name, std::function<void(Ask&)> change) {
        Ask ask = good;
        change(ask);
        cases.push_back({name, ask});
    };
    add("CR in value", [](Ask& a) { a.headers = {{"X-A", "x\ry"}}; });
    add("LF in value", [](Ask& a) { a.headers = {{"X-A", "x\ny"}}; });
    add("LF in name", [](Ask& a) { a.headers = {{"X\nA", "x"}}; });
    add("colon in name", [](Ask& a) { a.headers = {{"X:A", "x"}}; });
    add("empty name", [](Ask& a) { a.headers = {{"", "x"}}; });
    add("ftp", [](Ask& a) { a.url = "ftp://127.0.0.1/small.txt"; });
    add("file", [](Ask& a) { a.url = "file:///etc/hostname"; });
    add("no scheme", [](Ask& a) { a.url = "127.0.0.1/small.txt"; });
    add("empty url", [](Ask& a) { a.url = ""; });
    add("empty path", [](Ask& a) { a.path = ""; a.dedupKey = "k"; });
    add("interval 0", [](Ask& a) { a.intervalMs = 0; });
    add("POST", [](Ask& a) { a.method = "POST"; });
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        RecordingListener listener;
        EXPECT_EQ(service.enqueue(*describe(bad.ask, &listener)), nullptr);
        EXPECT_EQ(listener.setTransferCalls(), 0);
    }
    EXPECT_EQ(service.enqueue(*describe(good, nullptr)), nullptr) << "no listener";
    // A marker through the same service: none of the refused ones ran.
    RecordingListener marker;
    auto final = fetch(service, good, marker);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->statusCode, 8);
    EXPECT_EQ(final->fields.transferId, 1) << "refusals take no id";
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(EngineTest, BytesFlowReportsComeFromAWorkerAndKeepTheInterval) {
    tmd::TransferServiceImpl service(nullptr);
    RecordingListener listener;
    Ask ask{server_.url("/throttle/100000/book.bin"), dest()};
    ask.intervalMs = 100;
    auto final = fetch(service, ask, listener);
    ASSERT_TRUE(final);
    ASSERT_EQ(final->statusCode, 8);
    std::vector<Seen> all = listener.reports();
    std::vector<Seen> flowing;
    for (const auto& seen : all) {
        EXPECT_NE(seen.thread, std::this_thread::get_id());
        EXPECT_EQ(seen.thread, all.front().thread) << "one transfer, one worker";
        if (seen.statusCode == 2) flowing.push_back(seen);
    }
    ASSERT_FALSE(flowing.empty());
    int previousBytes = 0;
    for (std::size_t i = 0; i < flowing.size(); ++i) {
        EXPECT_GE(flowing[i].fields.bytesTransferred, previousBytes);
        previousBytes = flowing[i].fields.bytesTransferred;
        EXPECT_EQ(flowing[i].fields.totalLength, static_cast<int>(kBookSize));
        EXPECT_EQ(flowing[i].fields.responseCode, 200);
        if (i > 0) {
            EXPECT_GE(flowing[i].at - flowing[i - 1].at, std::chrono::milliseconds(100));
        }
    }
    EXPECT_GE(flowing.front().at - all.front().at, std::chrono::milliseconds(100));
}

TEST_F(EngineTest, OneWorkerTakesHigherPriorityFirstAndModifyResorts) {
    tmd::standin::EngineOptions options;
    options.workers = 1;
    tmd::TransferServiceImpl service(nullptr, options);
    RecordingListener listener;
    std::vector<int> started;
    std::mutex startedMutex;
    listener.hook = [&](const Seen& seen) {
        if (seen.statusCode != 1) return;
        std::lock_guard<std::mutex> lock(startedMutex);
        started.push_back(seen.fields.transferId);
    };
    Ask blocker{server_.url("/hold/book.bin"), dest("blocker")};
    int blockerId = *service.enqueue(*describe(blocker, &listener))->getTransferId();
    ASSERT_TRUE(listener.waitCode(blockerId, 2)) << "the blocker never started";

    auto enqueue = [&](const char* name, int priority) {
        Ask ask{server_.url("/small.txt"), dest(name)};
        ask.priority = priority;
        return *service.enqueue(*describe(ask, &listener))->getTransferId();
    };
    int b = enqueue("b", 1);
    int c = enqueue("c", 5);
    int d = enqueue("d", 1);
    int e = enqueue("e", 1);
    EXPECT_TRUE(service.modify(tmd::TransferModifyRequestDesc(d, 9, "g2", "svc", nullptr, "{ \"n\":\"2\"}", 50)));
    server_.releaseHeld();
    for (int id : {blockerId, b, c, d, e}) {
        auto final = listener.waitFinal(id);
        ASSERT_TRUE(final);
        EXPECT_EQ(final->statusCode, 8);
    }
    std::lock_guard<std::mutex> lock(startedMutex);
    EXPECT_EQ(started, (std::vector<int>{blockerId, d, c, b, e}));
    for (const auto& seen : listener.reportsOf(d)) EXPECT_EQ(seen.fields.clientData, std::string("{ \"n\":\"2\"}"));
    for (const auto& seen : listener.reportsOf(b)) EXPECT_EQ(seen.fields.clientData, std::string("{}"));
    EXPECT_FALSE(service.modify(tmd::TransferModifyRequestDesc(d, 1, "g", "svc", nullptr, "{}", 50)))
        << "an ended transfer";
}

TEST_F(EngineTest, ObliterateStopsAMidDownloadForGood) {
    tmd::standin::EngineOptions options;
    options.workers = 1;  // the marker below runs only after the cancelled transfer let go
    tmd::TransferServiceImpl service(nullptr, options);
    RecordingListener listener;
    std::atomic<bool> inReport{false};
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    bool entered = false;
    listener.hook = [&](const Seen& seen) {
        if (seen.statusCode != 2) return;
        inReport = true;
        std::unique_lock<std::mutex> lock(gateMutex);
        entered = true;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
        inReport = false;
    };
    std::string path = dest("cancelled");
    int id = *service.enqueue(*describe(Ask{server_.url("/hold/book.bin"), path}, &listener))->getTransferId();
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 20s, [&] { return entered; })) << "no bytes flowed";
    }
    EXPECT_TRUE(exists(path + ".partial"));
    std::atomic<bool> obliterated{false};
    bool reportStillRunning = true;
    std::thread canceller([&] {
        obliterated = service.obliterate(id, true);
        reportStillRunning = inReport;
    });
    // The report is held while obliterate is called; once it is let go,
    // obliterate may return.
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gate.notify_all();
    canceller.join();
    EXPECT_TRUE(obliterated);
    EXPECT_FALSE(reportStillRunning) << "obliterate returned while a report of its transfer ran";
    std::size_t seenAtReturn = listener.reportsOf(id).size();
    EXPECT_FALSE(exists(path + ".partial"));
    server_.releaseHeld();

    listener.hook = nullptr;
    RecordingListener markerListener;
    auto marker = fetch(service, Ask{server_.url("/small.txt"), dest("marker")}, markerListener);
    ASSERT_TRUE(marker);
    EXPECT_EQ(listener.reportsOf(id).size(), seenAtReturn) << "a report came after obliterate returned";
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".partial"));
    EXPECT_FALSE(service.obliterate(id, true)) << "already gone";
}

TEST_F(EngineTest, ObliterateFromItsOwnReportDoesNotWaitOnItself) {
    tmd::standin::EngineOptions options;
    options.workers = 1;
    tmd::TransferServiceImpl service(nullptr, options);
    RecordingListener listener;
    std::atomic<int> answer{-1};
    std::string path = dest("self");
    listener.hook = [&](const Seen& seen) {
        if (seen.statusCode == 2 && answer == -1) answer = service.obliterate(seen.fields.transferId, true);
    };
    int id = *service.enqueue(*describe(Ask{server_.url("/hold/book.bin"), path}, &listener))->getTransferId();
    server_.releaseHeld();
    RecordingListener markerListener;
    ASSERT_TRUE(fetch(service, Ask{server_.url("/small.txt"), dest("marker")}, markerListener));
    EXPECT_EQ(answer, 1);
    auto reports = listener.reportsOf(id);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().statusCode, 2) << "nothing after the report that obliterated";
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".partial"));
}

TEST_F(EngineTest, UnknownIdsAreRefused) {
    tmd::TransferServiceImpl service(nullptr);
    EXPECT_FALSE(service.obliterate(42, true));
    EXPECT_FALSE(service.modify(tmd::TransferModifyRequestDesc(42, 1, "g", "svc", nullptr, "{}", 200)));
    EXPECT_FALSE(service.reserved(42));
    RecordingListener listener;
    auto final = fetch(service, Ask{server_.url("/small.txt"), dest()}, listener);
    ASSERT_TRUE(final);
    EXPECT_FALSE(service.obliterate(final->fields.transferId, false)) << "obliterated once already";
}

TEST_F(EngineTest, APathOrDedupKeyInUseIsRefusedUntilItsTransferEnds) {
    tmd::TransferServiceImpl service(nullptr);
    RecordingListener listener;
    std::string path = dest("shared");
    Ask first{server_.url("/hold/book.bin"), path, "key-1"};
    int id = *service.enqueue(*describe(first, &listener))->getTransferId();

    RecordingListener other;
    EXPECT_EQ(service.enqueue(*describe(Ask{server_.url("/small.txt"), path, "key-2"}, &other)), nullptr);
    EXPECT_EQ(service.enqueue(*describe(Ask{server_.url("/small.txt"), dest("elsewhere"), "key-1"}, &other)),
              nullptr);
    EXPECT_EQ(other.setTransferCalls(), 0);

    server_.releaseHeld();
    auto final = listener.waitFinal(id);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->statusCode, 8);
    // Ended, though not yet obliterated: both may be used again.
    auto again = fetch(service, Ask{server_.url("/small.txt"), path, "key-1"}, other);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->statusCode, 8);
    EXPECT_EQ(readAll(path), "a small file\n");
    EXPECT_TRUE(service.obliterate(id, false));
}

TEST(Counters, SaturateAt32Bits) {
    struct Case {
        long long in;
        std::int32_t out;
    };
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {12345, 12345},
                                           {INT32_MAX, INT32_MAX},
                                           {static_cast<long long>(INT32_MAX) + 1, INT32_MAX},
                                           {5000000000LL, INT32_MAX},
                                           {-1, 0}}) {
        EXPECT_EQ(tmd::saturateCounter(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace ferrodocktest
