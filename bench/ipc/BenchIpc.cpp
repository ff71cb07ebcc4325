// Synchronous round trips of a 200-byte event between two processes on
// loopback: the messaging library against plain libsoup doing the same
// exchange (same headers, same body, TCP_NODELAY on both ends), measured
// in interleaved blocks in one run.
#include <arpa/inet.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PagoraIpc/IpcServer.h"
#include "PagoraUtils/Logger.h"

using namespace PagoraIpc;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kPayloadSize = 200;
constexpr int kWarmup = 300;
constexpr int kBlocks = 20;
constexpr int kPerBlock = 500;

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void noDelay(SoupSession*, SoupMessage*, SoupSocket* socket, gpointer) {
    if (!socket) return;
    int on = 1;
    ::setsockopt(soup_socket_get_fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void plainEcho(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer) {
    if (!soup_message_headers_get_one(msg->request_headers, "eventName")) {
        soup_message_set_status(msg, SOUP_STATUS_NOT_IMPLEMENTED);
        return;
    }
    SoupBuffer* body = soup_message_body_flatten(msg->request_body);
    soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body->data, body->length);
    soup_message_set_status(msg, SOUP_STATUS_OK);
    soup_buffer_free(body);
}

// The child: both servers, served by its default main loop.
int serve(int ipcPort, int plainPort, int parentPort) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto server = IpcServer::getInstance(ipcPort, false);
    server->createConnection(parentPort)->listenToEvent("bench", [](IpcMessage* in) {
        return std::make_unique<ManagedIpcMessage>(in->data(), in->length());
    });

    SoupServer* plain = soup_server_new(nullptr, nullptr);
    if (!soup_server_listen_local(plain, static_cast<guint>(plainPort), SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
        std::fprintf(stderr, "bench_ipc: cannot listen on %d\n", plainPort);
        return 1;
    }
    GSList* listeners = soup_server_get_listeners(plain);
    for (GSList* item = listeners; item; item = item->next)
        g_socket_set_option(G_SOCKET(item->data), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    g_slist_free(listeners);
    soup_server_add_handler(plain, "/api", plainEcho, nullptr, nullptr);

    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    std::printf("READY\n");
    std::fflush(stdout);
    g_main_loop_run(loop);
    soup_server_disconnect(plain);
    g_object_unref(plain);
    g_main_loop_unref(loop);
    return 0;
}

struct Stats {
    std::vector<double> micros;
    double seconds = 0;
};

void report(const char* name, Stats& s) {
    std::sort(s.micros.begin(), s.micros.end());
    double median = s.micros[s.micros.size() / 2];
    double p99 = s.micros[std::min(s.micros.size() - 1, s.micros.size() * 99 / 100)];
    std::printf("%-22s %10.1f %10.1f %12.0f\n", name, median, p99, s.micros.size() / s.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // Lines are formatted and written as in production, just not kept.
    PagoraUtils::Logger::setFilePath("/dev/null");
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0)
        return serve(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));

    const int parentPort = freePort(), ipcPort = freePort(), plainPort = freePort();
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        std::string a = std::to_string(ipcPort), b = std::to_string(plainPort), c = std::to_string(parentPort);
        ::execl("/proc/self/exe", argv[0], "--serve", a.c_str(), b.c_str(), c.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char ready[16] = {};
    if (::read(fds[0], ready, sizeof ready - 1) <= 0 || std::strncmp(ready, "READY", 5) != 0) {
        std::fprintf(stderr, "bench_ipc: child did not start\n");
        return 1;
    }

    std::string payload(kPayloadSize, 'p');
    auto outgoing = std::make_shared<ManagedIpcMessage>(payload.data(), kPayloadSize);
    auto connection = IpcServer::getInstance(parentPort, false)->createConnection(ipcPort);
    auto ours = [&] {
        auto reply = connection->sendEvent("bench", outgoing);
        return reply && reply->getStatus() == IpcStatus::Payload && reply->length() == kPayloadSize;
    };

    SoupSession* session = soup_session_new_with_options(SOUP_SESSION_TIMEOUT, 6, SOUP_SESSION_PROXY_RESOLVER,
                                                         nullptr, nullptr);
    g_signal_connect(session, "request-started", G_CALLBACK(noDelay), nullptr);
    const std::string plainUrl = "http://localhost:" + std::to_string(plainPort) + "/api";
    const std::string sender = std::to_string(parentPort);
    auto plain = [&] {
        SoupMessage* msg = soup_message_new("GET", plainUrl.c_str());
        soup_message_headers_append(msg->request_headers, "eventName", "bench");
        soup_message_headers_append(msg->request_headers, "senderPort", sender.c_str());
        soup_message_set_request(msg, "text/plain", SOUP_MEMORY_COPY, payload.data(), payload.size());
        guint status = soup_session_send_message(session, msg);
        bool ok = status == SOUP_STATUS_OK && msg->response_body->length == kPayloadSize;
        g_object_unref(msg);
        return ok;
    };

    auto measure = [](auto& send, Stats& stats, int count) {
        auto begin = Clock::now();
        for (int i = 0; i < count; ++i) {
            auto start = Clock::now();
            if (!send()) {
                std::fprintf(stderr, "bench_ipc: a round trip failed\n");
                std::exit(1);
            }
            stats.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        stats.seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    };

    Stats warm, oursStats, plainStats;
    measure(ours, warm, kWarmup);
    measure(plain, warm, kWarmup);
    for (int block = 0; block < kBlocks; ++block) {
        measure(ours, oursStats, kPerBlock);
        measure(plain, plainStats, kPerBlock);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    g_object_unref(session);

    std::printf("%d synchronous round trips of a %u-byte event between two processes\n", kBlocks * kPerBlock,
                kPayloadSize);
    std::printf("%-22s %10s %10s %12s\n", "", "median us", "p99 us", "events/s");
    report("wirrow", oursStats);
    report("plain libsoup", plainStats);
    double ratio = oursStats.micros[oursStats.micros.size() / 2] / plainStats.micros[plainStats.micros.size() / 2];
    std::printf("median latency ratio wirrow/plain: %.2f (goal <= 1.20)\n", ratio);

    // The library writes 6 log lines per round trip (4 here, 2 in the peer);
    // their cost is part of the gap.
    const int linesPerRoundTrip = 6;
    const int lines = 20000;
    auto start = Clock::now();
    for (int i = 0; i < lines; ++i)
        PagoraUtils::Logger::logCritical("Send HTTP event: bench from " + sender + " to : " + std::to_string(ipcPort),
                                         "SoupIpcConnection", __LINE__, 10);
    double perLine = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / lines;
    std::printf("logger: %.1f us per line, %.1f us of the %d lines per round trip\n", perLine,
                linesPerRoundTrip * perLine, linesPerRoundTrip);
    return 0;
}
