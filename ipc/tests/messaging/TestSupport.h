#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PagoraUtils/Logger.h"

namespace wirrowtest {

// Listens on an ephemeral loopback port and never accepts: connections are
// taken by the kernel and left unanswered. The caller closes the socket.
int listenOnLoopback(int backlog, int& port);

// A loopback port nobody listens on at the time of the call.
int freePort();

// Collects the logger's lines for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<PagoraUtils::LogLine> lines() const;
    // Number of lines with this severity, tag and level whose message starts with `prefix`.
    int count(const std::string& severity, const std::string& tag, int level, const std::string& prefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<PagoraUtils::LogLine> lines_;
};

// A plain libsoup server on its own thread, answering `path` with `handler`.
class StubServer {
public:
    using Handler = std::function<void(SoupMessage*)>;
    StubServer(const std::string& path, Handler handler);
    ~StubServer();
    int port() const { return port_; }

private:
    static void onRequest(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer self);
    Handler handler_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::thread thread_;
};

struct HttpReply {
    unsigned status = 0;
    std::string body;
};

// One blocking request to 127.0.0.1:port/path with exactly these headers.
HttpReply rawRequest(int port, const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
                     const std::string* body);

// Runs the default main context until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace wirrowtest
