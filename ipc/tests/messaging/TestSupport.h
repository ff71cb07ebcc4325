#pragma once

#include <libsoup/soup.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PagoraIpc/SoupIpcServer.h"
#include "PagoraUtils/Logger.h"

namespace wirrowtest {

// Listens on an ephemeral loopback port and never accepts: connections are
// taken by the kernel and left unanswered. The caller closes the socket.
int listenOnLoopback(int backlog, int& port);

// A loopback port nobody listened on a moment ago. Another process may take
// it at any time: servers start through onFreePort, and a port that must stay
// unused is an UnusedPort.
int freePort();

// Whether this process has a socket listening on the loopback port.
bool listensOn(int port);

// Calls `start` with ports that were free a moment ago until it reports that
// the server it started listens: under ctest -j another test may take the
// port first. Returns the port; throws after a handful of tries.
int onFreePort(const std::function<bool(int port)>& start);

// A server of this process that listens on `port` (set here).
std::unique_ptr<PagoraIpc::SoupIpcServer> startServer(int& port, bool threaded = true,
                                                      const PagoraIpc::SoupIpcServer::Timeouts& timeouts = {});

// A loopback port bound by this process and not listening, for the life of
// the object: connecting to it is refused, and no other socket can take it.
class UnusedPort {
public:
    UnusedPort();
    ~UnusedPort();
    int port() const { return port_; }
    UnusedPort(const UnusedPort&) = delete;
    UnusedPort& operator=(const UnusedPort&) = delete;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A blocking TCP connection to 127.0.0.1:port; -1 when it fails.
int connectLoopback(int port);

// Reads and drops what arrives on `fd` until the peer closes it (true) or the
// time is up (false).
bool waitForClose(int fd, std::chrono::milliseconds limit);

// Another program with its standard output on a pipe, optionally under a
// lower limit of open files. Killed when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> args, int openFileLimit = 0);
    ~ChildProcess();
    // The next line of output, or "" after the time-out or at the end.
    std::string readLine(std::chrono::milliseconds limit);
    // Lines until one starts with `prefix` (returned), or "" after the time-out.
    std::string waitForLine(const std::string& prefix, std::chrono::milliseconds limit);
    bool alive() const;
    // Exit status after SIGTERM; -1 when it did not exit normally.
    int terminate();
    pid_t pid() const { return pid_; }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    bool ended_ = false;
    std::string buffer_;
};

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
