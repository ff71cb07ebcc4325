#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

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
