#include <gtest/gtest.h>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PagoraIpc/SoupIpcConnection.h"
#include "PagoraIpc/SoupIpcServer.h"
#include "LimitsSupport.h"
#include "TestSupport.h"

using namespace PagoraIpc;
using namespace std::chrono_literals;
using namespace limitstest;
using wirrowtest::LogCapture;
using wirrowtest::rawRequest;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

// Writes as much of `bytes` as the peer takes before it ends the
// connection; the number of bytes written.
size_t writeUntilClosed(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return at;
}

// Starts a connect to the loopback `port` that completes without the
// server accepting it; the socket, or -1 when the kernel does not queue it
// within 10 s.
int queueConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || ::poll(&p, 1, 10000) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

struct StallCase {
    const char* name;
    SoupIpcServer::Timeouts timeouts;
    bool requestFirst;   // one complete request and its reply before the stall
    std::string stall;   // then these bytes, and nothing more
    std::string reason;  // the end of the server's log line
};

TEST(SoupIpcServerLimits, StalledConnectionsAreClosedAfterTheirLimit) {
    const auto shortRequest = limits(300ms, 60s);
    const auto shortIdle = limits(60s, 300ms);
    const std::string halfHeader = "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\neventName: ec";
    const StallCase cases[] = {
        {"nothing sent", shortRequest, false, "", "no complete request within 300 ms"},
        {"half a header", shortRequest, false, halfHeader, "no complete request within 300 ms"},
        {"body shorter than announced", shortRequest, false,
         "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc", "no complete request within 300 ms"},
        {"idle after a request", shortIdle, true, "", "no next request within 300 ms"},
        {"half a header after a request", shortIdle, true, halfHeader, "no next request within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int port = 0;
        auto server = echoServer(port, c.timeouts);
        LogCapture log;
        const int fd = wirrowtest::connectLoopback(port);
        ASSERT_GE(fd, 0);
        if (c.requestFirst) {
            ASSERT_TRUE(writeAll(fd, eventRequest("a")));
            ASSERT_EQ(readStatus(fd), 200u);
        }
        if (!c.stall.empty()) {
            ASSERT_TRUE(writeAll(fd, c.stall));
        }
        EXPECT_TRUE(wirrowtest::waitForClose(fd, 20s)) << "still open";
        ::close(fd);
        // The line follows the closing.
        const std::string closed = "Closing connection at " + std::to_string(port) + ": " + c.reason;
        EXPECT_TRUE(wirrowtest::pumpUntil([&] { return log.count("WARN", kTag, 10, closed) >= 1; }, 10s));
        EXPECT_EQ(log.count("WARN", kTag, 10, closed), 1);
        std::string body = "b";
        EXPECT_EQ(rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", std::to_string(kSender)}}, &body)
                      .status,
                  200u);
    }
}

TEST(SoupIpcServerLimits, KeptAliveClientThatKeepsSendingIsNotCut) {
    int port = 0;
    auto server = echoServer(port, limits(1s, 2s));
    LogCapture log;
    const int fd = wirrowtest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    // One connection for longer than both limits, one request every quarter
    // of a second.
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - start < 3s) {
        ASSERT_TRUE(writeAll(fd, eventRequest(std::to_string(sent))));
        ASSERT_EQ(readStatus(fd), 200u) << "request " << sent;
        ++sent;
        std::this_thread::sleep_for(250ms);
    }
    ::close(fd);
    EXPECT_EQ(log.count("WARN", kTag, 10, "Closing connection"), 0);
}

TEST(SoupIpcServerLimits, PeerConnectionSendsAgainAfterTheServerClosedItForIdling) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "sync");
        int port = 0;
        auto server = echoServer(port, limits(10s, 300ms));
        LogCapture log;
        SoupIpcConnection connection(kSender, "localhost", port);
        auto send = [&](const std::string& text) -> IpcStatus {
            if (!async) return connection.sendEvent("echo", std::make_shared<StringMessage>(text))->getStatus();
            bool called = false;
            IpcStatus status = IpcStatus::Failed;
            connection.sendEvent("echo", std::make_shared<StringMessage>(text), [&](IpcMessage* reply) {
                called = true;
                status = reply->getStatus();
            });
            EXPECT_TRUE(wirrowtest::pumpUntil([&] { return called; }, 20s));
            return status;
        };
        EXPECT_EQ(send("first"), IpcStatus::Payload);
        const std::string closed = "Closing connection at " + std::to_string(port) + ": no next request";
        ASSERT_TRUE(wirrowtest::pumpUntil([&] { return log.count("WARN", kTag, 10, closed) == 1; }, 20s))
            << "the server did not close the kept-alive connection";
        EXPECT_EQ(send("second"), IpcStatus::Payload);
    }
}

// Stands in front of a server's own handler of events (libsoup keeps one
// handler a path, the last added) and notes the client's port of each
// request: which connection it came on. It must outlive the server.
class ConnectionTap {
public:
    void putBefore(SoupIpcServer& server) {
        server_ = &server;
        server.registerCustomHandler("/api", onRequest, this);
    }
    // The client's port of the request being handled, 0 when none is seen;
    // for the server's handlers, on its thread.
    int port() const { return port_; }

private:
    static void onRequest(SoupServer* soup, SoupMessage* msg, const char* path, GHashTable* query,
                          SoupClientContext* client, gpointer self) {
        auto* tap = static_cast<ConnectionTap*>(self);
        GSocketAddress* address = soup_client_context_get_remote_address(client);
        tap->port_ = address && G_IS_INET_SOCKET_ADDRESS(address)
                         ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
                         : 0;
        SoupIpcServer::serverHandlerCB(soup, msg, path, query, client, tap->server_);
    }

    SoupIpcServer* server_ = nullptr;
    int port_ = 0;
};

// Two peers of this library, both servers with the idle limit scaled down,
// and events from one to the other on the connection its server made, each
// a while after the reply to the one before: whether the connection is
// reused or the server is closing it just then, each event is handled once
// and answered; and an event the server refuses reads as a failure. An
// event within the client's reuse limit comes on the connection of the one
// before, and one past it on a new connection, long before the server's
// own limit could close the old one.
TEST(SoupIpcServerLimits, NoEventIsLostToItsPeersIdleClose) {
    constexpr auto kIdle = 600ms;
    // The client's limit, half the server's: written out rather than taken
    // from KeepAlive.h, so that the rows stay where they are when it moves.
    constexpr auto reuse = kIdle / 2;
    const std::string longestName(256, 'l');
    const std::string tooLongName(257, 'n');
    // That of the event before, as the receiver sees it.
    enum class Connection { Same, New, Either };
    struct PauseCase {
        const char* name;
        std::chrono::milliseconds pause;  // after the reply to the event before
        int sends;                        // events, each after its own pause
        std::string event;                // every one has a handler
        IpcStatus status;                 // handled once when Payload, else never
        Connection connection;            // of each event handled
    };
    const PauseCase cases[] = {
        {"right after the reply", 0ms, 1, "count", IpcStatus::Payload, Connection::Same},
        // The client's clock also counts the event before, from its start
        // to its reply: three quarters of the limit are left for that, which
        // a busy machine's slowest round trip stays well within.
        {"well before the client's limit", reuse / 4, 1, "count", IpcStatus::Payload, Connection::Same},
        {"just before the client's limit", reuse - 20ms, 1, "count", IpcStatus::Payload, Connection::Either},
        {"just after the client's limit", reuse + 20ms, 1, "count", IpcStatus::Payload, Connection::New},
        {"just before the server's limit", kIdle - 10ms, 3, "count", IpcStatus::Payload, Connection::New},
        {"at the server's limit", kIdle, 3, "count", IpcStatus::Payload, Connection::New},
        {"just after the server's limit", kIdle + 10ms, 3, "count", IpcStatus::Payload, Connection::New},
        {"event name of 256 bytes", 0ms, 1, longestName, IpcStatus::Payload, Connection::Either},
        {"event name over 256 bytes", 0ms, 1, tooLongName, IpcStatus::Failed, Connection::Either},
    };
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "sync");
        int senderPort = 0;
        int receiverPort = 0;
        ConnectionTap tap;
        auto sender = wirrowtest::startServer(senderPort, true, limits(10s, kIdle));
        auto receiver = wirrowtest::startServer(receiverPort, true, limits(10s, kIdle));
        tap.putBefore(*receiver);
        std::mutex mutex;
        std::map<std::string, int> handled;
        std::map<std::string, int> clientPorts;
        for (const std::string& name : {std::string("count"), longestName, tooLongName}) {
            receiver->createConnection(senderPort)->listenToEvent(name, [&](IpcMessage* in) {
                const std::string text(reinterpret_cast<const char*>(in->data()), in->length());
                std::lock_guard<std::mutex> lock(mutex);
                ++handled[text];
                clientPorts[text] = tap.port();
                return std::make_unique<StringMessage>("got " + text);
            });
        }
        auto clientPort = [&](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = clientPorts.find(text + '\0');
            return found == clientPorts.end() ? 0 : found->second;
        };
        auto connection = sender->createConnection(receiverPort);
        auto send = [&](const std::string& text, const std::string& event = "count") -> IpcStatus {
            if (!async) return connection->sendEvent(event, std::make_shared<StringMessage>(text))->getStatus();
            bool called = false;
            IpcStatus status = IpcStatus::Failed;
            connection->sendEvent(event, std::make_shared<StringMessage>(text), [&](IpcMessage* reply) {
                called = true;
                status = reply->getStatus();
            });
            EXPECT_TRUE(wirrowtest::pumpUntil([&] { return called; }, 20s)) << text << ": no reply";
            return status;
        };
        std::vector<std::string> sent;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string before = std::string(c.name) + " (before)";
            ASSERT_EQ(send(before), IpcStatus::Payload);
            sent.push_back(before);
            for (int i = 0; i < c.sends; ++i) {
                std::this_thread::sleep_for(c.pause);
                const std::string text = std::string(c.name) + " #" + std::to_string(i);
                const IpcStatus status = send(text, c.event);
                EXPECT_EQ(status, c.status) << text;
                if (c.status != IpcStatus::Payload) continue;
                sent.push_back(text);
                if (status != IpcStatus::Payload) continue;
                const int was = clientPort(before);
                const int is = clientPort(text);
                ASSERT_NE(was, 0) << before << ": the receiver saw no client port";
                ASSERT_NE(is, 0) << text << ": the receiver saw no client port";
                if (c.connection == Connection::Same) {
                    EXPECT_EQ(is, was) << text << " came on a new connection (client port " << is
                                       << "), not on that of the event before (" << was << ")";
                } else if (c.connection == Connection::New) {
                    EXPECT_NE(is, was) << text << " came on the connection of the event before (client port "
                                       << was << "), past the client's limit";
                }
                before = text;
            }
        }
        // A later event from the same sender: once it is handled, a second
        // copy of any earlier one would have been handled before it.
        ASSERT_EQ(send("marker"), IpcStatus::Payload);
        sent.push_back("marker");
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& text : sent) {
            EXPECT_EQ(handled[std::string(text) + '\0'], 1) << text;
        }
        EXPECT_EQ(handled.size(), sent.size());
    }
}

// The two ways the server runs out of room for a connection: its cap on
// the connections it holds at once, and, in a process with few open files,
// the descriptors it keeps in reserve.
struct RoomCase {
    const char* name;
    int openFiles;
};
const RoomCase kRoomCases[] = {
    {"at most 32 connections", 256},
    {"few descriptors", 40},
};

TEST(SoupIpcServerLimits, AnswersAfterMoreIdleConnectsThanItHasDescriptors) {
    // The server in a process of its own, with few descriptors.
    const int kOpenFiles = 32;
    std::unique_ptr<wirrowtest::ChildProcess> child;
    const int port = serveWithOpenFileLimit(kOpenFiles, &child);
    const Headers event = {{"eventName", "echo"}, {"senderPort", "7001"}};
    std::string body = "x";
    ASSERT_EQ(rawRequest(port, "/api", event, &body).status, 200u);

    // Connections that send nothing, more than the server has descriptors
    // for, all held open: each new one takes the place of the one that has
    // waited longest, and the last of the process's descriptors stay free.
    std::vector<int> idle;
    for (int i = 0; i < kOpenFiles + 20; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        ASSERT_EQ(::poll(&p, 1, 3000), 1) << "connection " << i << " was not taken";
    }
    // The first line of a squeeze says why; the connection that made way
    // may be the one of the request above, idle.
    EXPECT_NE(child->waitForLine("LOG WARN Closing connection at " + std::to_string(port) + ": ", 30s)
                  .find("to make way for a new one (fewer than 16 descriptors free)"),
              std::string::npos)
        << "the descriptors never ran short";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rawRequest(port, "/api", event, &body).status, 200u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    for (int fd : idle) ::close(fd);
    EXPECT_EQ(child->terminate(), 0);
}

TEST(SoupIpcServerLimits, IdleKeptAliveConnectionsMakeWayForANewOne) {
    // Peers that each send one request, take the reply and keep the
    // connection open, more than the server holds at once (its cap) or has
    // descriptors for (its reserve): each new one is taken in place of the
    // one idle longest, not after its minute.
    struct SqueezeCase {
        const char* name;
        int openFiles;
        std::string reason;
    };
    const SqueezeCase cases[] = {
        {"at most 32 connections", 256, "32 connections at most"},
        {"few descriptors", 40, "fewer than 16 descriptors free"},
    };
    for (const SqueezeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wirrowtest::ChildProcess> child;
        const int port = serveWithOpenFileLimit(c.openFiles, &child);
        std::vector<int> kept;
        for (int i = 0; i < 48; ++i) {
            const int fd = wirrowtest::connectLoopback(port);
            ASSERT_GE(fd, 0) << "connection " << i;
            kept.push_back(fd);
            ASSERT_TRUE(writeAll(fd, eventRequest(std::to_string(i))));
            ASSERT_EQ(readStatus(fd), 200u) << "connection " << i << " was not answered";
        }
        EXPECT_NE(child->waitForLine("LOG WARN Closing connection at " + std::to_string(port) +
                                         ": idle longest, to make way for a new one (" + c.reason + ")",
                                     30s),
                  "")
            << "no connection made way";

        // The reader's request, on a connection of its own.
        const auto start = std::chrono::steady_clock::now();
        const int reader = wirrowtest::connectLoopback(port);
        ASSERT_GE(reader, 0);
        ASSERT_TRUE(writeAll(reader, eventRequest("reader")));
        EXPECT_EQ(readStatus(reader), 200u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        ::close(reader);
        // The connection idle longest went first.
        EXPECT_TRUE(wirrowtest::waitForClose(kept.front(), 10s)) << "the oldest idle connection is still open";
        for (int fd : kept) ::close(fd);
        EXPECT_EQ(child->terminate(), 0);
    }
}

TEST(SoupIpcServerLimits, AReadersRequestAmongABurstOfEmptyConnectsIsAnswered) {
    // The server, taking empty connects as they come, stopped while a burst
    // of connects that send nothing queues up, the reader's among them, more
    // than the server holds at once (its cap) or has descriptors for (its
    // reserve); then it takes them all.
    const int kBefore = 4;
    const int kAfter = 40;
    for (const RoomCase& c : kRoomCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wirrowtest::ChildProcess> child;
        const int port = serveWithOpenFileLimit(c.openFiles, &child, true);
        ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
        std::vector<int> burst;
        int reader = -1;
        for (int i = 0; i < kBefore + 1 + kAfter; ++i) {
            const int fd = queueConnect(port);
            if (fd < 0) ::kill(child->pid(), SIGCONT);
            ASSERT_GE(fd, 0) << "connect " << i << " was not queued: the listen backlog is full";
            if (i == kBefore) {
                reader = fd;
            } else {
                burst.push_back(fd);
            }
        }
        ASSERT_EQ(::kill(child->pid(), SIGCONT), 0);
        // Queued after the burst, so answered once the server has taken all of it.
        EXPECT_EQ(markerStatus(port), 200u);

        EXPECT_TRUE(writeAll(reader, eventRequest("reader")));
        EXPECT_EQ(readStatus(reader), 200u) << "the reader's connection made way for an empty one";
        ::close(reader);
        for (int fd : burst) ::close(fd);
        EXPECT_EQ(child->terminate(), 0);
    }
}

TEST(SoupIpcServerLimits, AConnectionTakenBeforeABurstIsReadBeforeTheBurstIsAllTaken) {
    // The reader's connection is taken, then, while the server is stopped,
    // its request and a burst of empty connects, more than the server holds,
    // queue up. The request is read between the accepts of the burst, so the
    // server answers it before any connection of the burst makes way for
    // another.
    std::unique_ptr<wirrowtest::ChildProcess> child;
    const int port = serveWithOpenFileLimit(0, &child, true);
    const int reader = wirrowtest::connectLoopback(port);
    ASSERT_GE(reader, 0);
    // Answered once the server has taken the reader's connection, made before it.
    ASSERT_EQ(markerStatus(port), 200u);
    const std::string received = "LOG CRITICAL Received event: echo at " + std::to_string(port) + " from " +
                                 std::to_string(kSender);
    ASSERT_NE(child->waitForLine(received, 10s), "");
    ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
    const bool sent = writeAll(reader, eventRequest("reader"));
    std::vector<int> burst;
    for (int i = 0; i < 100; ++i) {
        const int fd = queueConnect(port);
        if (fd < 0) break;
        burst.push_back(fd);
    }
    ASSERT_EQ(::kill(child->pid(), SIGCONT), 0);
    ASSERT_TRUE(sent);
    ASSERT_EQ(burst.size(), 100u) << "the listen backlog is full";
    EXPECT_EQ(readStatus(reader), 200u);
    const std::string closing = "LOG WARN Closing connection at " + std::to_string(port) + ": ";
    std::string first;
    while (first.empty()) {
        const std::string line = child->readLine(10s);
        if (line.empty()) break;
        if (line.rfind(received, 0) == 0 || line.rfind(closing, 0) == 0) first = line;
    }
    EXPECT_EQ(first.rfind(received, 0), 0u) << "first: " << first;
    ::close(reader);
    for (int fd : burst) ::close(fd);
    EXPECT_EQ(child->terminate(), 0);
}

TEST(SoupIpcServerLimits, AReadersRequestAMomentAfterItsConnectSurvivesTheEmptyConnectsAfterIt) {
    // More empty connects than the server holds, the reader's, then more;
    // the reader sends its request a moment later, as a loaded reader may.
    // Were the connects taken while they are empty, the first one after the
    // reader's would take its place.
    std::unique_ptr<wirrowtest::ChildProcess> child;
    const int port = serveWithOpenFileLimit(256, &child);
    std::vector<int> empty;
    int reader = -1;
    for (int i = 0; i < 32 + 1 + 10; ++i) {
        const int fd = queueConnect(port);
        ASSERT_GE(fd, 0) << "connect " << i << " was not queued";
        if (i == 32) {
            reader = fd;
        } else {
            empty.push_back(fd);
        }
    }
    // Answered once the server has taken every connect queued before it,
    // had they been taken while empty.
    EXPECT_EQ(markerStatus(port), 200u);
    EXPECT_TRUE(writeAll(reader, eventRequest("reader")));
    EXPECT_EQ(readStatus(reader), 200u) << "the reader's connection made way for an empty one";
    ::close(reader);
    for (int fd : empty) ::close(fd);
    EXPECT_EQ(child->terminate(), 0);
}

TEST(SoupIpcServerLimits, AReadersRequestStillArrivingIsNotTheConnectionThatMakesWay) {
    // The server takes connects as they come. Connections that send nothing,
    // as many as the server holds at once (its cap) or more than it has
    // descriptors for (its reserve), then the reader's, which has sent half
    // its request: the newest connection waiting for a first request when
    // the next connect needs room. The one to go is the newest that has sent
    // nothing, not the reader's.
    for (const RoomCase& c : kRoomCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wirrowtest::ChildProcess> child;
        const int port = serveWithOpenFileLimit(c.openFiles, &child, true);
        std::vector<int> empty;
        for (int i = 0; i < 32; ++i) {
            const int fd = queueConnect(port);
            ASSERT_GE(fd, 0) << "connect " << i << " was not queued";
            empty.push_back(fd);
        }
        const int reader = queueConnect(port);
        ASSERT_GE(reader, 0);
        const std::string request = eventRequest("reader");
        const size_t half = request.size() / 2;
        ASSERT_TRUE(writeAll(reader, request.substr(0, half)));
        // The connect that needs room, answered once the server has taken it
        // after every connect before it.
        EXPECT_EQ(markerStatus(port), 200u);
        EXPECT_TRUE(writeAll(reader, request.substr(half)));
        EXPECT_EQ(readStatus(reader), 200u) << "the reader's connection made way";
        ::close(reader);
        for (int fd : empty) ::close(fd);
        EXPECT_EQ(child->terminate(), 0);
    }
}


}  // namespace

namespace {

std::string chunked(const std::string& body, size_t chunkSize) {
    std::string out;
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        const size_t n = std::min(chunkSize, body.size() - at);
        snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

TEST(SoupIpcServerLimits, BodiesAboveOneMebibyteAreRefusedWithoutRunningTheHandler) {
    const size_t limit = 1024 * 1024;
    const std::string head = "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\neventName: counted\r\nsenderPort: " +
                             std::to_string(kSender) + "\r\n";
    struct BodyCase {
        const char* name;
        std::string request;
        unsigned status;
        // The client's send buffer is small and its write must end whole,
        // so the server must take what it refuses.
        bool whole;
    };
    const std::string atLimit(limit, 'a');
    const std::string aboveLimit(limit + 1, 'a');
    const BodyCase cases[] = {
        {"exactly the limit", head + "Content-Length: " + std::to_string(limit) + "\r\n\r\n" + atLimit, 200, true},
        {"one byte more", head + "Content-Length: " + std::to_string(limit + 1) + "\r\n\r\n" + aboveLimit, 413, false},
        {"two mebibytes in chunks", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(2 * limit, 'a'), 64 * 1024),
         413, false},
        // A client that writes the body whole before it reads.
        {"two mebibytes announced, written whole",
         head + "Content-Length: " + std::to_string(2 * limit) + "\r\n\r\n" + std::string(2 * limit, 'a'), 413, true},
        // Refused on the headers alone: the body is never sent.
        {"announced, waiting for continue",
         head + "Content-Length: " + std::to_string(2 * limit) + "\r\nExpect: 100-continue\r\n\r\n", 413, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int port = 0;
        auto server = wirrowtest::startServer(port, true);
        std::atomic<int> handled{0};
        server->createConnection(kSender)->listenToEvent("counted", [&handled](IpcMessage* in) {
            ++handled;
            return std::make_unique<StringMessage>(std::to_string(in->length()));
        });
        LogCapture log;
        const int fd = wirrowtest::connectLoopback(port);
        ASSERT_GE(fd, 0);
        if (c.whole) {
            const int size = 64 * 1024;
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
        }
        // Else the server may answer and close before the body is all out.
        const size_t written = writeUntilClosed(fd, c.request);
        if (c.whole) {
            EXPECT_EQ(written, c.request.size()) << "the server closed before it took the body";
        }
        EXPECT_EQ(readStatus(fd), c.status) << written << " of " << c.request.size() << " bytes written";
        ::close(fd);
        EXPECT_EQ(handled.load(), c.status == 200 ? 1 : 0);
        EXPECT_EQ(log.count("ERROR", kTag, 12, "Request body of "), c.status == 200 ? 0 : 1);
        // The server takes the next request as usual.
        std::string body = "b";
        EXPECT_EQ(rawRequest(port, "/api", {{"eventName", "counted"}, {"senderPort", std::to_string(kSender)}}, &body)
                      .status,
                  200u);
    }
}
