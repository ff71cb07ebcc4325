#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    // The stub honours a request's Accept-Encoding: gzip.
    bool gzipWhenAsked = false;
};

// `text` in the gzip format.
std::string gzipped(const std::string& text) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
    std::string out(text.size() + 64, '\0');
    gsize read = 0;
    gsize written = 0;
    g_converter_convert(G_CONVERTER(compressor), text.data(), text.size(), &out[0], out.size(),
                        G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    g_object_unref(compressor);
    out.resize(written);
    return out;
}

TEST(SoupIpcConnection, TurnsEachReplyIntoTheStatusOfItsTable) {
    const std::string port = std::to_string(kSrc);
    const ReplyCase cases[] = {
        {"200 with body", "/api", 200, "hello", IpcStatus::Payload, "hello", "INFO", 10,
         "Response received with payload from port: " + port + ",hello"},
        {"200 empty", "/api", 200, "", IpcStatus::NoPayload, "", nullptr, 0, ""},
        {"200 from a peer that compresses when asked", "/api", 200, "hello", IpcStatus::Payload, "hello", "INFO", 10,
         "Response received with payload from port: " + port + ",hello", true},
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
            std::string seenEvent, seenSender, seenType, seenBody, seenEncoding;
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
                    seenEncoding = header("Accept-Encoding");
                    SoupBuffer* b = soup_message_body_flatten(msg->request_body);
                    seenBody.assign(b->data, b->length);
                    soup_buffer_free(b);
                    soup_message_set_status(msg, c.httpStatus);
                    std::string body = c.body;
                    if (c.gzipWhenAsked && seenEncoding.find("gzip") != std::string::npos) {
                        body = gzipped(body);
                        soup_message_headers_append(msg->response_headers, "Content-Encoding", "gzip");
                    }
                    soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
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
                // An event's request asks for nothing more.
                EXPECT_EQ(seenEncoding, "");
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

namespace {

// A peer that speaks HTTP by hand, so that it can end a reply anywhere. It
// reads each request (headers and a Content-Length body), records its event
// name and writes the reply that the script holds for the request's number
// (counted over all connections, from 0), then keeps the connection or
// closes it. Requests past the script get a complete reply.
class RawPeer {
public:
    struct Reply {
        std::string bytes;
        bool close;
    };

    explicit RawPeer(std::vector<Reply> script) : script_(std::move(script)) {
        listener_ = wirrowtest::listenOnLoopback(8, port_);
        acceptor_ = std::thread([this] { acceptAll(); });
    }

    ~RawPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : handlers_) t.join();
        ::close(listener_);
    }

    int port() const { return port_; }

    // The event names received so far, once there are at least `count`.
    std::vector<std::string> events(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }

    static Reply complete(const std::string& body) {
        return {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body,
                false};
    }

private:
    void acceptAll() {
        while (true) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(fd);
            handlers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string buffer;
        while (true) {
            std::string name;
            if (!readRequest(fd, buffer, name)) break;
            Reply reply = complete("done");
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (events_.size() < script_.size()) reply = script_[events_.size()];
                events_.push_back(name);
                changed_.notify_all();
            }
            if (::send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL) < 0 || reply.close) break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(std::find(open_.begin(), open_.end(), fd));
        ::close(fd);
    }

    static bool readRequest(int fd, std::string& buffer, std::string& name) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore(fd, buffer)) return false;
        }
        const std::string head = buffer.substr(0, end + 2);
        auto header = [&](const std::string& key) {
            std::size_t at = head.find("\r\n" + key + ": ");
            if (at == std::string::npos) return std::string();
            at += key.size() + 4;
            return head.substr(at, head.find("\r\n", at) - at);
        };
        name = header("eventName");
        const std::string length = header("Content-Length");
        const std::size_t total = end + 4 + (length.empty() ? 0 : std::stoul(length));
        while (buffer.size() < total) {
            if (!readMore(fd, buffer)) return false;
        }
        buffer.erase(0, total);
        return true;
    }

    static bool readMore(int fd, std::string& buffer) {
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    std::vector<Reply> script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<int> open_;
    std::vector<std::thread> handlers_;
};

// The reply as a copy the caller owns, by either kind of send.
std::unique_ptr<IpcMessage> send(SoupIpcConnection& connection, const std::string& name, bool async) {
    auto outgoing = std::make_shared<StringMessage>(name);
    if (!async) return connection.sendEvent(name, outgoing);
    std::unique_ptr<IpcMessage> reply;
    connection.sendEvent(name, outgoing, [&](IpcMessage* m) {
        reply = std::make_unique<ManagedIpcMessage>(m->data(), m->length());
        reply->setStatus(m->getStatus());
    });
    if (!wirrowtest::pumpUntil([&] { return reply != nullptr; })) ADD_FAILURE() << name << ": no reply";
    return reply;
}

TEST(SoupIpcConnection, AReplyCutShortIsAFailureAndNoEventIsSentTwice) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    struct Case {
        const char* name;
        std::vector<RawPeer::Reply> script;
        // Sent in this order, each with the status it must end with.
        std::vector<std::pair<std::string, IpcStatus>> sends;
    };
    const Case cases[] = {
        {"complete reply", {RawPeer::complete("hello")}, {{"ev", IpcStatus::Payload}}},
        {"one chunk, then close",
         {{head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true}},
         {{"ev", IpcStatus::Failed}}},
        {"close inside the header block", {{head, true}}, {{"ev", IpcStatus::Failed}}},
        {"body short of its length on a closing connection",
         {{head + "Connection: close\r\nContent-Length: 10\r\n\r\nhello", true}},
         {{"ev", IpcStatus::Failed}}},
        {"kept-alive connection closed after reading the event",
         {RawPeer::complete("first"), {"", true}},
         {{"first", IpcStatus::Payload}, {"second", IpcStatus::Failed}}},
    };
    for (const auto& c : cases) {
        for (bool async : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (async ? " (async)" : " (sync)"));
            RawPeer peer(c.script);
            SoupIpcConnection connection(kSrc, "localhost", peer.port());
            std::vector<std::string> sent;
            for (const auto& s : c.sends) {
                auto reply = send(connection, s.first, async);
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->getStatus(), s.second) << s.first;
                if (s.second == IpcStatus::Failed) {
                    EXPECT_EQ(reply->length(), 0u);
                }
                sent.push_back(s.first);
            }
            // A later event from the same sender: once the peer has it, any
            // second copy of an earlier one would have arrived before it.
            auto marker = send(connection, "marker", async);
            ASSERT_TRUE(marker);
            EXPECT_EQ(marker->getStatus(), IpcStatus::Payload);
            sent.push_back("marker");
            EXPECT_EQ(peer.events(sent.size()), sent);
        }
    }
}

TEST(SoupIpcConnection, SyncAndAsyncSendsOverlappingOnOneConnectionAllEndInTime) {
    constexpr int kSends = 300;
    // The session time-out and some room for a loaded machine.
    constexpr auto kBound = std::chrono::seconds(8);
    std::atomic<unsigned> handled{0};
    StubServer stub("/api", [&](SoupMessage* msg) {
        // The peer's own work: 0 to 2 ms.
        std::this_thread::sleep_for(std::chrono::microseconds((handled++ * 7919u) % 2001u));
        SoupBuffer* b = soup_message_body_flatten(msg->request_body);
        soup_message_set_status(msg, 200);
        soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, b->data, b->length);
        soup_buffer_free(b);
    });
    struct Outcome {
        IpcStatus status = IpcStatus::Failed;
        std::string payload;
        std::chrono::steady_clock::duration took{};
        bool done = false;
    };
    // Shared with the worker, which a hung send would keep past the test.
    struct State {
        std::shared_ptr<SoupIpcConnection> connection;
        std::vector<Outcome> sync = std::vector<Outcome>(kSends);
        std::atomic<bool> workerDone{false};
    };
    auto state = std::make_shared<State>();
    state->connection = std::make_shared<SoupIpcConnection>(kSrc, "localhost", stub.port());

    std::thread worker([state] {
        for (int i = 0; i < kSends; ++i) {
            const std::string text = "sync " + std::to_string(i);
            auto start = std::chrono::steady_clock::now();
            auto reply = state->connection->sendEvent("echo", std::make_shared<StringMessage>(text));
            Outcome& o = state->sync[i];
            o.took = std::chrono::steady_clock::now() - start;
            o.done = true;
            if (reply) {
                o.status = reply->getStatus();
                o.payload = payloadOf(*reply);
            }
        }
        state->workerDone = true;
    });

    std::vector<Outcome> async(kSends);
    std::vector<std::chrono::steady_clock::time_point> queued(kSends);
    int completed = 0;
    for (int i = 0; i < kSends; ++i) {
        queued[i] = std::chrono::steady_clock::now();
        state->connection->sendEvent("echo", std::make_shared<StringMessage>("async " + std::to_string(i)),
                                     [&, i](IpcMessage* reply) {
                                         Outcome& o = async[i];
                                         o.took = std::chrono::steady_clock::now() - queued[i];
                                         EXPECT_FALSE(o.done) << "async " << i << " completed twice";
                                         o.done = true;
                                         o.status = reply->getStatus();
                                         o.payload = payloadOf(*reply);
                                         ++completed;
                                     });
    }
    // The main loop runs flat out, as a program's does, and looks at the
    // clock every 50 ms.
    const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((completed < kSends || !state->workerDone) && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    if (completed < kSends || !state->workerDone) {
        worker.detach();
        FAIL() << "after 60 s: " << completed << " of " << kSends << " asynchronous sends ended, the worker "
               << (state->workerDone ? "ended" : "still waits");
    }
    worker.join();
    for (int i = 0; i < kSends; ++i) {
        for (const auto* kind : {"sync", "async"}) {
            const Outcome& o = std::string(kind) == "sync" ? state->sync[i] : async[i];
            const std::string text = std::string(kind) + " " + std::to_string(i);
            EXPECT_TRUE(o.done) << text;
            EXPECT_LE(o.took, kBound) << text;
            // The peer answers every event: each one comes back whole.
            EXPECT_EQ(o.status, IpcStatus::Payload) << text;
            EXPECT_EQ(o.payload, std::string(text.c_str(), text.size() + 1)) << text;
        }
    }
}

}  // namespace
