#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "PagoraIpc/SoupIpcConnection.h"
#include "TestSupport.h"

using namespace PagoraIpc;
using wirrowtest::LogCapture;
using wirrowtest::StubServer;

namespace {

const char* const kTag = "SoupIpcConnection";
const int kSrc = 4321;

std::string payloadOf(IpcMessage& message) {
    return message.data() ? std::string(reinterpret_cast<char*>(message.data()), message.length()) : std::string();
}

// Sends one asynchronous event on a connection of its own to `port` and runs
// the main loop until its reply has been delivered: whatever the loop had to
// deliver before that has been delivered too, so a callback that has not run
// by then never will.
void pumpPastMarker(int port) {
    SoupIpcConnection marker(kSrc, "localhost", port);
    bool delivered = false;
    marker.sendEvent("marker", nullptr, [&](IpcMessage*) { delivered = true; });
    ASSERT_TRUE(wirrowtest::pumpUntil([&] { return delivered; })) << "the marker's reply never came";
}

// What the stub answers, and what the sender must make of it.
struct ReplyCase {
    const char* name;
    const char* stubPath;  // nullptr: nothing listens on the port
    unsigned httpStatus;
    const char* body;
    IpcStatus expected;
    const char* payload;
    const char* logSeverity;  // the line the reply must produce; nullptr: no error line
    int logLevel;
    std::string logPrefix;
};

TEST(SoupIpcConnection, TurnsEachReplyIntoTheStatusOfItsTable) {
    const std::string port = std::to_string(kSrc);
    const ReplyCase cases[] = {
        {"200 with body", "/api", 200, "hello", IpcStatus::Payload, "hello", "INFO", 10,
         "Response received with payload from port: " + port + ",hello"},
        {"200 empty", "/api", 200, "", IpcStatus::NoPayload, "", nullptr, 0, ""},
        {"400", "/api", 400, "", IpcStatus::NoPayload, "", "ERROR", 12,
         "Failed to send HTTP request to port: " + port + ", please check that a valid request was sent"},
        {"501", "/api", 501, "", IpcStatus::Failed, "", "ERROR", 12,
         "Error! Failed to successfully send HTTP request to port: " + port +
             " and received soup status code: 501, possible timeout error...please ensure receiver is listening to "
             "this event"},
        {"other path", "/other", 200, "x", IpcStatus::Failed, "", "ERROR", 12,
         "Error! Failed to successfully send HTTP request to port: " + port + " and received soup status code: 404"},
        {"nothing listening", nullptr, 0, "", IpcStatus::Failed, "", "ERROR", 12,
         "Error! Failed to successfully send HTTP request to port: " + port + " and received soup status code: 4,"},
    };
    for (const auto& c : cases) {
        for (bool async : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (async ? " (async)" : " (sync)"));
            std::mutex seenMutex;
            std::string seenEvent, seenSender, seenType, seenBody;
            std::unique_ptr<StubServer> stub;
            wirrowtest::UnusedPort unused;
            int peer = unused.port();
            if (c.stubPath) {
                stub = std::make_unique<StubServer>(c.stubPath, [&](SoupMessage* msg) {
                    std::lock_guard<std::mutex> lock(seenMutex);
                    auto header = [&](const char* name) {
                        const char* v = soup_message_headers_get_one(msg->request_headers, name);
                        return std::string(v ? v : "");
                    };
                    seenEvent = header("eventName");
                    seenSender = header("senderPort");
                    seenType = header("Content-Type");
                    SoupBuffer* b = soup_message_body_flatten(msg->request_body);
                    seenBody.assign(b->data, b->length);
                    soup_buffer_free(b);
                    soup_message_set_status(msg, c.httpStatus);
                    soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, c.body, std::strlen(c.body));
                });
                peer = stub->port();
            }
            LogCapture log;
            SoupIpcConnection connection(kSrc, "localhost", peer);
            auto outgoing = std::make_shared<StringMessage>("ping");
            std::unique_ptr<IpcMessage> reply;
            if (async) {
                bool called = false;
                connection.sendEvent("ev", outgoing, [&](IpcMessage* m) {
                    called = true;
                    reply = std::make_unique<ManagedIpcMessage>(m->data(), m->length());
                    reply->setStatus(m->getStatus());
                });
                ASSERT_TRUE(wirrowtest::pumpUntil([&] { return called; }));
            } else {
                reply = connection.sendEvent("ev", outgoing);
            }
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->getStatus(), c.expected);
            EXPECT_EQ(payloadOf(*reply), c.payload);
            if (c.expected != IpcStatus::Payload) {
                EXPECT_EQ(reply->data(), nullptr);
                EXPECT_EQ(reply->length(), 0u);
            }
            if (c.logSeverity) {
                EXPECT_EQ(log.count(c.logSeverity, kTag, c.logLevel, c.logPrefix), 1);
            }
            EXPECT_EQ(log.count("ERROR", kTag, 12, "") > 0, c.logSeverity && std::string(c.logSeverity) == "ERROR");
            if (c.stubPath && std::string(c.stubPath) == "/api") {
                std::lock_guard<std::mutex> lock(seenMutex);
                EXPECT_EQ(seenEvent, "ev");
                EXPECT_EQ(seenSender, "4321");
                EXPECT_EQ(seenType, "text/plain");
                EXPECT_EQ(seenBody, std::string("ping\0", 5));
            }
        }
    }
}

TEST(SoupIpcConnection, EventWithoutMessageHasNoBody) {
    std::atomic<int> requests{0};
    std::string seenBody = "unset";
    StubServer stub("/api", [&](SoupMessage* msg) {
        SoupBuffer* b = soup_message_body_flatten(msg->request_body);
        seenBody.assign(b->data, b->length);
        soup_buffer_free(b);
        ++requests;
        soup_message_set_status(msg, 200);
    });
    SoupIpcConnection connection(kSrc, "localhost", stub.port());
    auto reply = connection.sendEvent("ev", nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->getStatus(), IpcStatus::NoPayload);
    EXPECT_EQ(seenBody, "");
    // An empty callback still sends; the reply is dropped.
    connection.sendEvent("ev", nullptr, std::function<void(IpcMessage*)>());
    EXPECT_TRUE(wirrowtest::pumpUntil([&] { return requests == 2; }));
}

TEST(SoupIpcConnection, SecondSynchronousSendIsRefusedWhileTheFirstWaits) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<int> requests{0};
    StubServer stub("/api", [&](SoupMessage* msg) {
        if (++requests == 1) {
            entered.set_value();
            released.wait();
        }
        soup_message_set_status(msg, 200);
        soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "first", 5);
    });
    SoupIpcConnection connection(kSrc, "localhost", stub.port());
    auto first = std::async(std::launch::async, [&] { return connection.sendEvent("ev", nullptr); });
    entered.get_future().wait();

    LogCapture log;
    auto second = connection.sendEvent("ev", std::make_shared<StringMessage>("x"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getStatus(), IpcStatus::NoPayload);
    EXPECT_EQ(second->length(), 0u);
    EXPECT_EQ(log.count("ERROR", kTag, 12,
                        "You are trying to send a message in which a response is in progress,...fail to handle request"),
              1);

    release.set_value();
    auto reply = first.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->getStatus(), IpcStatus::Payload);
    EXPECT_EQ(payloadOf(*reply), "first");
    EXPECT_EQ(requests, 1);
    // The flag is cleared again: a later send goes out.
    EXPECT_EQ(connection.sendEvent("ev", nullptr)->getStatus(), IpcStatus::Payload);
}

TEST(SoupIpcConnection, PendingAsynchronousSendNeverCallsBackIntoADestroyedConnection) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<bool> held{false};
    std::atomic<bool> answered{false};
    StubServer stub("/api", [&](SoupMessage* msg) {
        // Only the first request is held; the marker is answered at once.
        if (!held.exchange(true)) {
            entered.set_value();
            released.wait();
            answered = true;
        }
        soup_message_set_status(msg, 200);
    });
    bool called = false;
    {
        SoupIpcConnection connection(kSrc, "localhost", stub.port());
        connection.sendEvent("ev", nullptr, [&](IpcMessage*) { called = true; });
        auto started = entered.get_future();
        ASSERT_TRUE(wirrowtest::pumpUntil(
            [&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    release.set_value();
    ASSERT_TRUE(wirrowtest::pumpUntil([&] { return answered.load(); }));
    pumpPastMarker(stub.port());
    EXPECT_FALSE(called);
}

TEST(SoupIpcConnection, CallbackMayReleaseItsOwnConnection) {
    StubServer stub("/api", [](SoupMessage* msg) {
        soup_message_set_status(msg, 200);
        soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "ok", 2);
    });
    auto connection = std::make_shared<SoupIpcConnection>(kSrc, "localhost", stub.port());
    int called = 0;
    IpcStatus status = IpcStatus::Failed;
    connection->sendEvent("ev", nullptr, [&](IpcMessage* reply) {
        ++called;
        status = reply->getStatus();
        connection.reset();
    });
    ASSERT_TRUE(wirrowtest::pumpUntil([&] { return called > 0; }));
    pumpPastMarker(stub.port());
    EXPECT_EQ(called, 1);
    EXPECT_EQ(status, IpcStatus::Payload);
    EXPECT_FALSE(connection);
}

TEST(SoupIpcConnection, HandlersCanBeReplacedAndRemoved) {
    SoupIpcConnection connection(kSrc, "localhost", 1);
    connection.listenToEvent("ev", [](IpcMessage*) { return std::make_unique<StringMessage>("first"); });
    connection.listenToEvent("ev", [](IpcMessage*) { return std::make_unique<StringMessage>("second"); });
    RawIpcMessage in;
    auto reply = connection.handleEvent("ev", &in);
    ASSERT_TRUE(reply);
    EXPECT_STREQ(reinterpret_cast<char*>(reply->data()), "second");
    connection.deregisterEvent("ev");
    connection.deregisterEvent("never registered");
    EXPECT_EQ(connection.handleEvent("ev", &in), nullptr);
    EXPECT_EQ(connection.srcPort(), kSrc);
    EXPECT_EQ(connection.destPort(), 1);
}

TEST(SoupIpcConnection, UnbuildableRequestSendsNothing) {
    SoupIpcConnection connection(kSrc, "[", 80);  // no valid url
    EXPECT_EQ(connection.sendEvent("ev", nullptr), nullptr);
    bool called = false;
    connection.sendEvent("ev", nullptr, [&](IpcMessage*) { called = true; });
    StubServer marker("/api", [](SoupMessage* msg) { soup_message_set_status(msg, 200); });
    pumpPastMarker(marker.port());
    EXPECT_FALSE(called);
}

}  // namespace

namespace {

TEST(SoupIpcConnection, SilentPeerTimesOutAfterSixSeconds) {
    // Accepted by the kernel, never answered.
    int port = 0;
    const int fd = wirrowtest::listenOnLoopback(4, port);

    SoupIpcConnection connection(kSrc, "localhost", port);
    auto start = std::chrono::steady_clock::now();
    auto reply = connection.sendEvent("ev", std::make_shared<StringMessage>("x"));
    auto waited = std::chrono::steady_clock::now() - start;
    ::close(fd);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->getStatus(), IpcStatus::Failed);
    EXPECT_GE(waited, std::chrono::seconds(5));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

}  // namespace
