#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PagoraIpc/SoupIpcServer.h"
#include "TestSupport.h"

using namespace PagoraIpc;
using wirrowtest::LogCapture;
using wirrowtest::rawRequest;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

const char* const kTag = "SoupIpcServer";
const std::string kUnhandled =
    "Unable to handle event... likely couldn't find a connection to handle event, or HTTP request was not formed "
    "correctly";

std::unique_ptr<IpcMessage> echo(IpcMessage* in) {
    // Read as a C string, the way the menu reads its requests.
    std::string text = in->data() ? reinterpret_cast<const char*>(in->data()) : "(null)";
    return std::make_unique<StringMessage>("len=" + std::to_string(in->length()) + " text=" + text);
}

struct RequestCase {
    const char* name;
    Headers headers;
    const char* body;  // nullptr: no body
    unsigned status;
    std::string replyBody;
    std::vector<std::pair<std::string, std::string>> logs;  // severity, message prefix
};

TEST(SoupIpcServer, AnswersEveryRequestWith200Or501) {
    int port = 0;
    auto server = wirrowtest::startServer(port);
    const int peer = 5555;
    auto connection = server->createConnection(peer);
    connection->listenToEvent("echo", echo);
    connection->listenToEvent("null", [](IpcMessage*) { return std::unique_ptr<IpcMessage>(); });
    connection->listenToEvent("throws", [](IpcMessage*) -> std::unique_ptr<IpcMessage> {
        throw std::runtime_error("boom");
    });
    connection->listenToEvent("throwsInt", [](IpcMessage*) -> std::unique_ptr<IpcMessage> { throw 7; });
    connection->listenToEvent("emptyFunction", nullptr);
    connection->listenToEvent("gone", echo);
    connection->deregisterEvent("gone");
    connection->listenToEvent("noBytes", [](IpcMessage*) { return std::make_unique<RawIpcMessage>(nullptr, 8); });

    const std::string p = std::to_string(port);
    const RequestCase cases[] = {
        {"echo, body without NUL", {{"eventName", "echo"}, {"senderPort", "5555"}}, "abc", 200,
         std::string("len=3 text=abc\0", 15),
         {{"CRITICAL", "Received event: echo at " + p + " from 5555"},
          {"CRITICAL", "Successfully handled HTTP event: echo at " + p + " from 5555"}}},
        {"echo without body", {{"eventName", "echo"}, {"senderPort", "5555"}}, nullptr, 200,
         std::string("len=0 text=\0", 12), {}},
        {"sender port with trailing text", {{"eventName", "echo"}, {"senderPort", "5555xyz"}}, "", 200,
         std::string("len=0 text=\0", 12), {{"CRITICAL", "Received event: echo at " + p + " from 5555xyz"}}},
        {"no eventName", {{"senderPort", "5555"}}, "abc", 501, "",
         {{"ERROR", "HTTP request was not formed correctly"}, {"ERROR", kUnhandled}}},
        {"no senderPort", {{"eventName", "echo"}}, "abc", 501, "",
         {{"ERROR", "HTTP request was not formed correctly"}, {"ERROR", kUnhandled}}},
        {"no headers at all", {}, nullptr, 501, "", {{"ERROR", "HTTP request was not formed correctly"}}},
        {"unknown sender", {{"eventName", "echo"}, {"senderPort", "999"}}, "abc", 501, "",
         {{"WARN",
           "Failed to handle HTTP event...please ensure that a listener to port: 999 with event name : echo has been "
           "registered"},
          {"ERROR", kUnhandled}}},
        {"sender port without digits", {{"eventName", "echo"}, {"senderPort", "abc"}}, "", 501, "", {}},
        {"huge sender port", {{"eventName", "echo"}, {"senderPort", "99999999999999999999"}}, "", 501, "", {}},
        {"event name over 256 bytes", {{"eventName", std::string(257, 'e')}, {"senderPort", "5555"}}, "abc", 501, "",
         {{"ERROR", "HTTP request was not formed correctly: event name " + std::string(64, 'e') + " \xE2\x80\xA6 (257 bytes)"},
          {"ERROR", kUnhandled}}},
        {"unknown event", {{"eventName", "nope"}, {"senderPort", "5555"}}, "abc", 501, "",
         {{"WARN", "Failed to handle event nope...likely not registered from receiver "}, {"ERROR", kUnhandled}}},
        {"handler returns nothing", {{"eventName", "null"}, {"senderPort", "5555"}}, "abc", 501, "",
         {{"WARN", "Failed to handle event null"}}},
        {"deregistered event", {{"eventName", "gone"}, {"senderPort", "5555"}}, "abc", 501, "", {}},
        {"handler throws", {{"eventName", "throws"}, {"senderPort", "5555"}}, "abc", 501, "",
         {{"ERROR", "Event handler failed: boom"}, {"ERROR", kUnhandled}}},
        {"handler throws a non-exception", {{"eventName", "throwsInt"}, {"senderPort", "5555"}}, "abc", 501, "",
         {{"ERROR", kUnhandled}}},
        {"empty handler", {{"eventName", "emptyFunction"}, {"senderPort", "5555"}}, "abc", 501, "",
         {{"ERROR", kUnhandled}}},
        {"reply claiming bytes it lacks", {{"eventName", "noBytes"}, {"senderPort", "5555"}}, "abc", 200, "", {}},
        {"still alive after the throws", {{"eventName", "echo"}, {"senderPort", "5555"}}, "z", 200,
         std::string("len=1 text=z\0", 13), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::string body = c.body ? c.body : "";
        auto reply = rawRequest(port, "/api", c.headers, c.body ? &body : nullptr);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.replyBody);
        for (const auto& line : c.logs) {
            int level = line.first == "ERROR" ? 12 : 10;
            EXPECT_EQ(log.count(line.first, kTag, level, line.second), 1) << line.second;
        }
        EXPECT_EQ(log.count("ERROR", kTag, 12, kUnhandled), c.status == 501 ? 1 : 0);
    }
}

TEST(SoupIpcServer, GarbageOnTheSocketLeavesTheServerServing) {
    int port = 0;
    auto server = wirrowtest::startServer(port);
    server->createConnection(5555)->listenToEvent("echo", echo);
    const std::string garbage[] = {std::string("\x01\x02\xff garbage\r\n\r\n"), std::string("GET /api HTTP/1.1\r\n"),
                                   std::string("GET /api HTTP/1.1\r\nContent-Length: -5\r\n\r\n")};
    for (const auto& bytes : garbage) {
        const int fd = wirrowtest::connectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char buffer[256];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
    std::string body = "ok";
    auto reply = rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", "5555"}}, &body);
    EXPECT_EQ(reply.status, 200u);
}

TEST(SoupIpcServer, NewConnectionCallbackRunsOncePerSenderPort) {
    // The second sender is a real listener, so the connection the server
    // makes for it must reach it.
    std::string senderHeader;
    wirrowtest::StubServer sender("/api", [&](SoupMessage* msg) {
        const char* header = soup_message_headers_get_one(msg->request_headers, "senderPort");
        senderHeader = header ? header : "";
        soup_message_set_status(msg, 200);
        soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "back", 4);
    });
    const std::string other = std::to_string(sender.port());
    int port = 0;
    auto owned = wirrowtest::startServer(port);
    SoupIpcServer& server = *owned;
    std::vector<IpcConnection*> seen;
    server.listen([&](IpcConnection* connection) {
        seen.push_back(connection);
        connection->listenToEvent("echo", echo);
    });
    const char* order[] = {"6001", other.c_str(), "6001", other.c_str(), "6001"};
    std::string body = "x";
    for (const char* senderPort : order) {
        auto reply = rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", senderPort}}, &body);
        EXPECT_EQ(reply.status, 200u) << senderPort;
    }
    // No connection for a port that no peer can have.
    for (const char* senderPort : {"abc", "0", "-3", "70000"}) {
        auto reply = rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", senderPort}}, &body);
        EXPECT_EQ(reply.status, 501u) << senderPort;
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(server.createConnection(6001).get(), seen[0]);
    EXPECT_EQ(seen[0]->destPort(), 6001);
    EXPECT_EQ(static_cast<std::uint16_t>(seen[0]->srcPort()), port);
    auto back = server.createConnection(sender.port())->sendEvent("reply", nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getStatus(), IpcStatus::Payload);
    // The whole port, also when it does not fit the 16-bit accessors.
    EXPECT_EQ(senderHeader, std::to_string(port));
}

TEST(SoupIpcServer, NewConnectionCallbackMayReplaceItselfWhileItRuns) {
    int port = 0;
    auto owned = wirrowtest::startServer(port);
    SoupIpcServer& server = *owned;
    std::atomic<int> calls{0};
    // Large enough to be kept outside the function object, where replacing
    // the callback frees it.
    const std::string label(64, 'c');
    server.listen([&server, &calls, label](IpcConnection* connection) {
        server.listen(nullptr);  // only the first new peer is wanted
        connection->listenToEvent("echo", echo);
        if (label.size() == 64) ++calls;
    });
    std::string body = "x";
    EXPECT_EQ(rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", "6101"}}, &body).status, 200u);
    EXPECT_EQ(rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", "6102"}}, &body).status, 501u);
    EXPECT_EQ(calls, 1);
}

TEST(SoupIpcServer, RegistryAndConnectionTableKeepTheFirstObject) {
    std::shared_ptr<IpcServer> threaded;
    const int port = wirrowtest::onFreePort([&](int candidate) {
        threaded = IpcServer::getInstance(candidate, true);
        return wirrowtest::listensOn(candidate);
    });
    EXPECT_EQ(IpcServer::getInstance(port, false), threaded);
    auto first = threaded->createConnection(7001);
    EXPECT_EQ(threaded->createConnection(7001), first);
    EXPECT_EQ(threaded->createConnection("127.0.0.1", 7001), first);
    // Still threaded: it answers without anyone running the default loop.
    first->listenToEvent("echo", echo);
    std::string body = "q";
    EXPECT_EQ(rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", "7001"}}, &body).status, 200u);
}

TEST(SoupIpcServer, UnthreadedServerAnswersOnTheDefaultLoop) {
    std::shared_ptr<IpcServer> server;
    const int port = wirrowtest::onFreePort([&](int candidate) {
        server = IpcServer::getInstance(candidate, false);
        return wirrowtest::listensOn(candidate);
    });
    server->createConnection(7002)->listenToEvent("echo", echo);
    std::string body = "u";
    auto reply = std::async(std::launch::async, [&] {
        return rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", "7002"}}, &body);
    });
    ASSERT_TRUE(wirrowtest::pumpUntil(
        [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reply.get().status, 200u);
}

// A program that must listen tries again through a released instance, and
// frees its port at a moment of its choosing, whoever still holds a share.
TEST(SoupIpcServer, ReleasedInstanceFreesItsPortAndTheNextIsMadeAnew) {
    int taken = 0;
    const int fd = wirrowtest::listenOnLoopback(1, taken);
    LogCapture log;
    auto idle = IpcServer::getInstance(taken, true);
    EXPECT_FALSE(idle->isListening());
    IpcServer::releaseInstance(taken);
    auto again = IpcServer::getInstance(taken, true);
    EXPECT_NE(again, idle);
    EXPECT_EQ(log.count("ERROR", kTag, 12, "Can't start server" + std::to_string(taken)), 2);
    IpcServer::releaseInstance(taken);
    ::close(fd);

    std::shared_ptr<IpcServer> server;
    const int port = wirrowtest::onFreePort([&](int candidate) {
        server = IpcServer::getInstance(candidate, true);
        return server->isListening();
    });
    auto connection = server->createConnection(7004);
    IpcServer::releaseInstance(port);
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(wirrowtest::listensOn(port));
    EXPECT_EQ(log.count("INFO", kTag, 10, "Terminating HTTP server at " + std::to_string(port)), 1);
    // Still a sender.
    wirrowtest::UnusedPort unused;
    EXPECT_EQ(server->createConnection(unused.port())->sendEvent("ev", nullptr)->getStatus(), IpcStatus::Failed);
    EXPECT_EQ(server->createConnection(7004), connection);
}

TEST(SoupIpcServer, PortInUseLeavesAnIdleServer) {
    int port = 0;
    const int fd = wirrowtest::listenOnLoopback(1, port);

    LogCapture log;
    auto server = IpcServer::getInstance(port, true);
    EXPECT_EQ(log.count("ERROR", kTag, 12, "Can't start server" + std::to_string(port)), 1);
    EXPECT_EQ(IpcServer::getInstance(port, true), server);
    // Not silently cut to the free port below it.
    const int free = wirrowtest::freePort();
    SoupIpcServer outOfRange(free + 65536, true);
    EXPECT_EQ(log.count("ERROR", kTag, 12, "Can't start server" + std::to_string(free + 65536)), 1);
    EXPECT_FALSE(wirrowtest::listensOn(free));
    wirrowtest::UnusedPort unused;
    auto connection = server->createConnection(unused.port());
    EXPECT_EQ(connection->sendEvent("ev", nullptr)->getStatus(), IpcStatus::Failed);
    ::close(fd);
}

TEST(SoupIpcServer, FirstCustomHandlerOfAPathStays) {
    int port = 0;
    auto server = wirrowtest::startServer(port);
    auto first = [](SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer) {
        soup_message_set_status(msg, 202);
    };
    auto second = [](SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer) {
        soup_message_set_status(msg, 203);
    };
    server->registerCustomHandler("/custom", first, nullptr);
    server->registerCustomHandler("/custom", second, nullptr);
    EXPECT_EQ(rawRequest(port, "/custom", {}, nullptr).status, 202u);
}

TEST(SoupIpcServer, ListensOnLoopbackOnly) {
    int port = 0;
    auto server = wirrowtest::startServer(port);
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    int tried = 0;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(item->ifa_addr);
        if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << item->ifa_name;
        ::close(fd);
        ++tried;
    }
    freeifaddrs(list);
    if (tried == 0) GTEST_SKIP() << "no interface besides loopback";
}

TEST(SoupIpcServer, DestructionStopsServingAndFreesThePort) {
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        LogCapture log;
        int port = 0;
        {
            auto server = wirrowtest::startServer(port, threaded);
            server->createConnection(7003);
        }
        EXPECT_EQ(log.count("INFO", kTag, 10, "Terminating HTTP server at " + std::to_string(port)), 1);
        // Checked in this process: another one may take the port at once.
        EXPECT_FALSE(wirrowtest::listensOn(port));
    }
}

}  // namespace
