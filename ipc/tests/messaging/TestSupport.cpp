#include "TestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "LoopbackTcp.h"

namespace wirrowtest {

namespace {

// A socket bound to an ephemeral loopback port, not yet listening.
int bindLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

int listenOnLoopback(int backlog, int& port) {
    const int fd = bindLoopback(port);
    if (::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen");
    }
    return fd;
}

int freePort() {
    int port = 0;
    ::close(bindLoopback(port));
    return port;
}

bool listensOn(int port) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) throw std::runtime_error("cannot list /proc/self/fd");
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

int onFreePort(const std::function<bool(int port)>& start) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = freePort();
        if (start(port)) return port;
    }
    throw std::runtime_error("no server could be started on a free port");
}

std::unique_ptr<PagoraIpc::SoupIpcServer> startServer(int& port, bool threaded,
                                                      const PagoraIpc::SoupIpcServer::Timeouts& timeouts) {
    std::unique_ptr<PagoraIpc::SoupIpcServer> server;
    port = onFreePort([&](int candidate) {
        server = std::make_unique<PagoraIpc::SoupIpcServer>(candidate, threaded, timeouts);
        return listensOn(candidate);
    });
    return server;
}

UnusedPort::UnusedPort() : fd_(bindLoopback(port_)) {}

UnusedPort::~UnusedPort() { ::close(fd_); }

int connectLoopback(int port) { return loopbacktcp::connectTo(port); }

bool waitForClose(int fd, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
}

ChildProcess::ChildProcess(const std::string& program, std::vector<std::string> args, int openFileLimit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // Built before the fork: the child of a threaded process may only make
    // plain system calls until it runs the program.
    std::vector<char*> argv;
    std::string path = program;
    argv.push_back(path.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const rlimit limit{static_cast<rlim_t>(openFileLimit), static_cast<rlim_t>(openFileLimit)};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (openFileLimit > 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        throw std::runtime_error("no fork");
    }
    out_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[256];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            ended_ = true;
            return "";
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::string ChildProcess::waitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        std::string line = readLine(left);
        if (!line.empty() && line.compare(0, prefix.size(), prefix) == 0) return line;
        if (ended_) return "";
    }
}

bool ChildProcess::alive() const { return ::kill(pid_, 0) == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

int ChildProcess::terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LogCapture::LogCapture() {
    PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() { PagoraUtils::Logger::setTestSink(nullptr); }

std::vector<PagoraUtils::LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int LogCapture::count(const std::string& severity, const std::string& tag, int level,
                      const std::string& prefix) const {
    int n = 0;
    for (const auto& line : lines()) {
        if (line.severity == severity && line.tag == tag && line.level == level &&
            line.message.compare(0, prefix.size(), prefix) == 0)
            ++n;
    }
    return n;
}

StubServer::StubServer(const std::string& path, Handler handler) : handler_(std::move(handler)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    server_ = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    bool ok = soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    g_main_context_pop_thread_default(context_);
    if (!ok) {
        g_error_free(error);
        throw std::runtime_error("stub server cannot listen");
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = static_cast<int>(soup_uri_get_port(static_cast<SoupURI*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
    soup_server_add_handler(server_, path.c_str(), onRequest, this, nullptr);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

StubServer::~StubServer() {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
    thread_.join();
    soup_server_disconnect(server_);
    g_object_unref(server_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void StubServer::onRequest(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*,
                           gpointer self) {
    static_cast<StubServer*>(self)->handler_(msg);
}

HttpReply rawRequest(int port, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& headers, const std::string* body) {
    SoupSession* session =
        soup_session_new_with_options(SOUP_SESSION_TIMEOUT, 10, SOUP_SESSION_PROXY_RESOLVER, nullptr, nullptr);
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    for (const auto& header : headers)
        soup_message_headers_append(msg->request_headers, header.first.c_str(), header.second.c_str());
    if (body) soup_message_set_request(msg, "text/plain", SOUP_MEMORY_COPY, body->data(), body->size());
    HttpReply reply;
    reply.status = soup_session_send_message(session, msg);
    SoupBuffer* buffer = soup_message_body_flatten(msg->response_body);
    reply.body.assign(buffer->data, buffer->length);
    soup_buffer_free(buffer);
    g_object_unref(msg);
    g_object_unref(session);
    return reply;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace wirrowtest
