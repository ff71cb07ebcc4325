// A client that sends requests before it takes the replies: what the
// server keeps for it, how much of it is served in one go, and which
// connection makes way when room runs out.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LimitsSupport.h"
#include "LoopbackTcp.h"
#include "PagoraIpc/SoupIpcServer.h"
#include "Pipeliner.h"
#include "TestSupport.h"

using namespace PagoraIpc;
using namespace std::chrono_literals;
using namespace limitstest;
using wirrowtest::LogCapture;

namespace {

// The echo server's reply to `body`: its text ends with its terminating NUL.
std::string echoed(const std::string& body) { return "echo: " + body + std::string(1, '\0'); }

// The size of the replies' bodies: gathered whole before they go, or
// written beside the gathered head.
class OneSegmentTest : public ::testing::TestWithParam<size_t> {};

TEST_P(OneSegmentTest, EachReplyReachesItsClientInOneSegmentAndAtOnce) {
    // libsoup writes a reply's head and its body apart; sent as written, the
    // head alone wakes the client for half a reply. Gathered until it is
    // whole, a reply must then go at once: one left behind has its client
    // wait for whatever wakes the server next.
    const int kRequests = 20;
    int port = 0;
    auto server = echoServer(port, limits(60s, 60s));
    const int fd = wirrowtest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    const int clientPort = loopbacktcp::localPort(fd);
    const long before = loopbacktcp::dataSegmentsReceived(fd);
    ASSERT_GE(before, 0) << "the kernel does not count the segments it receives";
    for (int i = 0; i < kRequests; ++i) {
        const std::string body = std::to_string(i) + " " + std::string(GetParam(), 'p');
        ASSERT_TRUE(writeAll(fd, eventRequest(body)));
        ASSERT_EQ(readReply(fd), echoed(body)) << "request " << i;
        // A server that holds replies in the kernel instead must let each go.
        const int serverEnd = loopbacktcp::socketBetween(port, clientPort);
        ASSERT_GE(serverEnd, 0) << "the server's end of the connection is not found";
        EXPECT_FALSE(loopbacktcp::corked(serverEnd)) << "after reply " << i;
    }
    EXPECT_EQ(loopbacktcp::dataSegmentsReceived(fd) - before, kRequests) << "segments with data for " << kRequests << " replies";
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(SoupIpcServerLimits, OneSegmentTest, ::testing::Values(10, 1000, 16 * 1024),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "BodyOf" + std::to_string(info.param) + "Bytes";
                         });

// How the client has the connection closed after its reply.
struct Closing {
    const char* name;
    const char* version;  // of the request
    const char* header;   // added to the request's head
    bool halfClose;       // the client shuts its side once the request is out
};

void PrintTo(const Closing& row, std::ostream* out) { *out << row.name; }

class ClosingAfterTheReplyTest : public ::testing::TestWithParam<Closing> {};

TEST_P(ClosingAfterTheReplyTest, AReplyLargerThanTheClientsWindowArrivesWholeBeforeTheClose) {
    // The server closes right after the reply was written, while its
    // client, reading slowly through a small window, has not taken the end
    // of it. Replies of many sizes, so that some end in a short write that
    // the full socket does not take at once.
    int port = 0;
    auto server = echoServer(port, limits(60s, 60s));
    for (size_t size = 20000; size < 20000 + 40 * 331; size += 331) {
        const std::string body(size, 'p');
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const int window = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string request = std::string("GET /api HTTP/") + GetParam().version +
                                    "\r\nHost: 127.0.0.1\r\neventName: echo\r\nsenderPort: " +
                                    std::to_string(kSender) + "\r\n" + GetParam().header +
                                    "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
        ASSERT_TRUE(writeAll(fd, request));
        if (GetParam().halfClose) ::shutdown(fd, SHUT_WR);
        // Slowly, to the end of the connection.
        std::string data;
        bool ended = false;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!ended && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char chunk[1024];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            ASSERT_GE(n, 0) << "the connection broke after " << data.size() << " bytes of a reply of " << size;
            data.append(chunk, static_cast<size_t>(n));
            ended = n == 0;
            std::this_thread::sleep_for(1ms);
        }
        ::close(fd);
        ASSERT_TRUE(ended) << "the connection did not close after a reply of " << size;
        const size_t headerEnd = data.find("\r\n\r\n");
        ASSERT_NE(headerEnd, std::string::npos) << data;
        const size_t at = data.find("Content-Length: ");
        ASSERT_LT(at, headerEnd) << data.substr(0, headerEnd);
        const size_t length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
        ASSERT_EQ(length, echoed(body).size());
        ASSERT_EQ(data.size() - headerEnd - 4, length) << "the bytes of the body of a reply of " << size;
        ASSERT_TRUE(data.compare(headerEnd + 4, length, echoed(body)) == 0) << "a reply of " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(SoupIpcServerLimits, ClosingAfterTheReplyTest,
                         ::testing::Values(Closing{"Http10", "1.0", "", false},
                                           Closing{"ConnectionClose", "1.1", "Connection: close\r\n", false},
                                           Closing{"HalfClosedAfterAKeptAliveRequest", "1.1", "", true}),
                         [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

struct Untaken {
    const char* name;
    size_t body;        // of each request, echoed in its reply
    int receiveBuffer;  // the client's (0: the system's)
};

class UntakenRepliesTest : public ::testing::TestWithParam<Untaken> {};

TEST_P(UntakenRepliesTest, AClientThatTakesNoRepliesHasItsNextRequestHeld) {
    int port = 0;
    auto server = echoServer(port, limits(60s, 60s));
    LogCapture log;
    Pipeliner client(port, GetParam().receiveBuffer);
    ASSERT_TRUE(client.connected());
    // Requests sent one after another, no reply read, until the server
    // holds the next one; a server that does not keeps making replies for
    // as long as the kernel takes them.
    const std::string held = "Holding a request at " + std::to_string(port);
    const std::string body(GetParam().body, 'p');
    const std::string request = eventRequest(body);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (log.count("INFO", kTag, 10, held) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), end)
            << "still reading after " << client.sent() << " requests whose replies were not taken";
        if (client.waitWritable(100)) {
            ASSERT_TRUE(client.sendSome(request) || errno == EAGAIN || errno == EINTR)
                << "closed after " << client.sent() << " requests";
        }
    }
    // Taking the replies lets the held requests through, each answered once
    // and whole, also those the socket did not take when they were made.
    client.takeAllReplies(echoed(body));
}

INSTANTIATE_TEST_SUITE_P(SoupIpcServerLimits, UntakenRepliesTest,
                         ::testing::Values(Untaken{"ShortRepliesGatheredWhole", 16, 4096},
                                           Untaken{"RepliesWrittenBesideTheirHead", 1024, 0}),
                         [](const ::testing::TestParamInfo<Untaken>& info) { return std::string(info.param.name); });

TEST(SoupIpcServerLimits, ClientsThatTakeNoRepliesMakeWayBeforeAnIdleReader) {
    // The reader's kept-alive connection, idle between its requests, is the
    // one idle longest when clients that pipeline and take no reply fill
    // the server's other places; a new connect takes the place of one of
    // theirs.
    std::unique_ptr<wirrowtest::ChildProcess> child;
    const int port = serveWithOpenFileLimit(256, &child);
    const int reader = wirrowtest::connectLoopback(port);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(writeAll(reader, eventRequest("first")));
    ASSERT_EQ(readStatus(reader), 200u);
    const std::string request = eventRequest(std::string(1024, 'p'));
    std::vector<std::unique_ptr<Pipeliner>> pipeliners;
    for (int i = 0; i < 31; ++i) {
        // Their kernels take few replies for them.
        pipeliners.push_back(std::make_unique<Pipeliner>(port, 4096));
        ASSERT_TRUE(pipeliners.back()->connected()) << "pipeliner " << i;
        // Far more requests than the server answers before it holds them,
        // as many of those as the connection takes.
        while (pipeliners.back()->sent() < 200 && pipeliners.back()->sendSome(request)) {
        }
        // Its replies back up at the server once its kernel took what it
        // takes.
        const int clientPort = pipeliners.back()->localPort();
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (serverSendQueue(port, clientPort) < 4096) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "pipeliner " << i << "'s replies did not back up";
            std::this_thread::sleep_for(10ms);
        }
    }
    // Needs room, and is answered once it got it.
    EXPECT_EQ(markerStatus(port), 200u);
    EXPECT_NE(child->waitForLine("LOG WARN Closing connection at " + std::to_string(port) +
                                     ": replies not taken, to make way for a new one",
                                 10s),
              "");
    EXPECT_TRUE(writeAll(reader, eventRequest("second")));
    EXPECT_EQ(readStatus(reader), 200u) << "the reader's connection made way";
    ::close(reader);
    pipeliners.clear();
    EXPECT_EQ(child->terminate(), 0);
}

TEST(SoupIpcServerLimits, ABatchOfPipelinedRequestsIsServedAFewEachTurnOfTheLoop) {
    // libsoup serves the requests already there one inside the other, each
    // holding its message and its stack until the last returns: a batch
    // is served some at a time, with the other connections' turns between.
    const int kBatch = 200;
    int port = 0;
    auto server = wirrowtest::startServer(port, false, limits(60s, 60s));
    int handled = 0;
    server->createConnection(kSender)->listenToEvent("echo", [&handled](IpcMessage* in) {
        ++handled;
        return echo(in);
    });
    Pipeliner client(port, 0);
    ASSERT_TRUE(client.connected());
    // All of it before the server runs; the replies fit its kernel's buffer.
    const std::string request = eventRequest("p");
    ASSERT_TRUE(client.sendWhole(request, kBatch)) << "the connection took only " << client.sent() << " requests";
    int most = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (handled < kBatch) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << handled << " of " << kBatch << " requests answered";
        const int before = handled;
        g_main_context_iteration(nullptr, FALSE);
        most = std::max(most, handled - before);
    }
    EXPECT_LE(most, 8) << "requests answered in one turn of the loop";
    client.takeAllReplies();
}

TEST(SoupIpcServerLimits, RepliesAPipeliningClientLeavesUntakenStayFewAndTheReaderIsAnswered) {
    // What the server keeps unsent for them: replies up to 8 KiB, up to 8
    // more or 8 KiB more before the next request waits, and the reply that
    // went past that.
    const long kBound = 24 * 1024;
    int port = 0;
    auto server = echoServer(port, limits(60s, 60s));
    // A wide window: the kernel alone lets a write that fills its last
    // segment go past the low mark of unsent bytes, and segments grow to
    // half the client's window, up to 64 KiB on loopback. A narrow window
    // keeps what waits short without the server's own bound.
    Pipeliner client(port, 128 * 1024);
    ASSERT_TRUE(client.connected());
    const int clientPort = client.localPort();
    const std::string request = eventRequest(std::string(1024, 'p'));
    long most = 0;
    auto look = [&] {
        const int serverEnd = loopbacktcp::socketBetween(port, clientPort);
        if (serverEnd >= 0) most = std::max(most, loopbacktcp::unsentBytes(serverEnd));
    };
    // Far more replies than its kernel takes, as many as go out without
    // waiting.
    while (client.sent() < 1000 && client.sendSome(request)) look();
    // The reader meanwhile; each of its requests is a turn of the server's
    // loop, in which a server without the bound would answer more.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(markerStatus(port), 200u) << "the reader was not answered";
        look();
    }
    EXPECT_GT(most, 0) << "the server's end of the connection is not found, or nothing waits on it";
    EXPECT_LE(most, kBound) << "bytes the server kept unsent for a client that took nothing, after " << client.sent()
                            << " requests";
    client.takeAllReplies();
}

}  // namespace
