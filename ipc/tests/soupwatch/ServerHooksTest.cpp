// The watch and the body limit on one bare libsoup server, set up in
// either order: each acts on every request, and a watch that is gone is
// not called again while its server serves on.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "LoopbackSoup.h"
#include "LoopbackTcp.h"
#include "soupwatch/SoupBodyLimit.h"
#include "soupwatch/SoupServerWatch.h"

namespace {

using namespace std::chrono_literals;

constexpr goffset kMaxBody = 16;

void answerOk(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer) {
    soup_message_set_status(msg, SOUP_STATUS_OK);
    soup_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
}

// A server on a loopback port, served by this thread's default context
// whenever a test waits for an answer.
class BareServer {
public:
    BareServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, answerOk, nullptr, nullptr);
        port_ = listenOnLoopback(server_);
        if (port_ == 0) return;
    }
    ~BareServer() {
        watch_.reset();
        soup_server_disconnect(server_);
        g_object_unref(server_);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    void limitBodies() { soupwatch::limitRequestBodies(server_, kMaxBody, nullptr); }
    void watch() {
        soupwatch::Limits limits;
        // Taken at once, so that nothing waits for the kernel's hold.
        limits.emptyConnectWait = 0s;
        watch_ = std::make_unique<soupwatch::SoupServerWatch>(server_, g_main_context_default(), limits, port_,
                                                              nullptr);
    }
    void dropWatch() { watch_.reset(); }
    int port() const { return port_; }

    // Sends a request with a body of `bodySize` bytes on `fd` and serves
    // until its answer is in; the status, 0 for none within 10 s.
    unsigned ask(int fd, std::size_t bodySize) {
        const std::string request = "POST /any HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                    std::to_string(bodySize) + "\r\n\r\n" + std::string(bodySize, 'b');
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
        std::string data;
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (headerEnd == std::string::npos || data.size() < headerEnd + 4 + length) {
            if (std::chrono::steady_clock::now() > end) return 0;
            g_main_context_iteration(nullptr, FALSE);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            char chunk[1024];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) return 0;
            data.append(chunk, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const auto at = data.find("Content-Length: ");
                if (at != std::string::npos && at < headerEnd) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
            }
        }
        return data.compare(0, 9, "HTTP/1.1 ") == 0 ? static_cast<unsigned>(std::atoi(data.c_str() + 9)) : 0;
    }

private:
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::unique_ptr<soupwatch::SoupServerWatch> watch_;
};

TEST(SoupServerHooks, TheWatchAndTheBodyLimitEachActWhicheverCameFirst) {
    for (const bool limitFirst : {true, false}) {
        SCOPED_TRACE(limitFirst ? "body limit first" : "watch first");
        BareServer server;
        ASSERT_GT(server.port(), 0);
        if (limitFirst) server.limitBodies();
        server.watch();
        if (!limitFirst) server.limitBodies();

        const int fd = loopbacktcp::connectTo(server.port());
        ASSERT_GE(fd, 0);
        const long before = loopbacktcp::dataSegmentsReceived(fd);
        ASSERT_GE(before, 0) << "the kernel does not count the segments it receives";
        EXPECT_EQ(server.ask(fd, 4), 200u);
        // In one segment: the watch tracked the connection from its request's start.
        EXPECT_EQ(loopbacktcp::dataSegmentsReceived(fd) - before, 1) << "segments of the reply";

        const int large = loopbacktcp::connectTo(server.port());
        ASSERT_GE(large, 0);
        EXPECT_EQ(server.ask(large, kMaxBody + 1), 413u) << "a body past the limit";
        ::close(large);

        // Gone, the watch is not called again; the limit goes on.
        server.dropWatch();
        EXPECT_EQ(server.ask(fd, 4), 200u) << "after the watch went";
        EXPECT_EQ(server.ask(fd, kMaxBody + 1), 413u) << "a body past the limit after the watch went";
        ::close(fd);
    }
}

}  // namespace
