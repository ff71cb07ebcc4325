#include "soupwatch/SoupServerWatch.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace soupwatch {
namespace {

// Ahead of libsoup's own watch on the same socket (default priority), which
// therefore only sees the socket while accepting is paused.
constexpr int kAcceptPriority = G_PRIORITY_DEFAULT - 1;

std::string millis(std::chrono::milliseconds value) { return std::to_string(value.count()) + " ms"; }

}  // namespace

struct SoupServerWatch::Connection {
    SoupServerWatch* owner = nullptr;
    SoupSocket* socket = nullptr;  // one reference
    gulong disconnectHandler = 0;
    GSource* deadline = nullptr;  // one reference
    Phase phase = Phase::FirstRequest;
    uint64_t idleMark = 0;  // while NextRequest: when it went idle, in idleMarks
};

SoupServerWatch::SoupServerWatch(SoupServer* soupServer, GMainContext* mainContext, const Limits& connectionLimits,
                                 int listenPort, LogSink sink)
    : server(soupServer),
      context(g_main_context_ref(mainContext)),
      limits(connectionLimits),
      port(listenPort),
      log(std::move(sink)) {
    GSList* list = soup_server_get_listeners(server);
    for (GSList* item = list; item; item = item->next) {
        GSocket* socket = G_SOCKET(item->data);
        // libsoup's watch on this socket may still fire while ours pauses;
        // its accept must then fail rather than block the loop.
        g_socket_set_blocking(socket, FALSE);
        listeners.push_back(G_SOCKET(g_object_ref(socket)));
    }
    g_slist_free(list);
    startedHandler = g_signal_connect(server, "request-started", G_CALLBACK(onRequestStarted), this);
    readHandler = g_signal_connect(server, "request-read", G_CALLBACK(onRequestRead), this);
    armAccept();
}

SoupServerWatch::~SoupServerWatch() {
    for (GSource* source : acceptSources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    if (retrySource) {
        g_source_destroy(retrySource);
        g_source_unref(retrySource);
    }
    g_signal_handler_disconnect(server, startedHandler);
    g_signal_handler_disconnect(server, readHandler);
    while (!connections.empty()) forget(connections.begin()->second);
    for (GSocket* socket : listeners) g_object_unref(socket);
    g_main_context_unref(context);
}

void SoupServerWatch::say(Severity severity, const std::string& text, int line) const noexcept {
    // Logging must not throw into GLib.
    try {
        if (log) log(severity, text, line);
    } catch (...) {
    }
}

void SoupServerWatch::armAccept() {
    for (GSocket* socket : listeners) {
        GSource* source = g_socket_create_source(socket, G_IO_IN, nullptr);
        g_source_set_priority(source, kAcceptPriority);
        g_source_set_callback(source, G_SOURCE_FUNC(onListenerReadable), this, nullptr);
        g_source_attach(source, context);
        acceptSources.push_back(source);
    }
}

gboolean SoupServerWatch::onListenerReadable(GSocket* socket, GIOCondition, gpointer data) {
    try {
        return static_cast<SoupServerWatch*>(data)->acceptPending(g_socket_get_fd(socket));
    } catch (...) {
        // Out of memory while handing a connection over; the next wake-up tries again.
        return G_SOURCE_CONTINUE;
    }
}

gboolean SoupServerWatch::acceptPending(int listenFd) {
    // Until the queue is empty or accepting fails, which a flood of connects
    // reaches soon enough: the descriptors run out.
    while (true) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            if (acceptFailing) {
                acceptFailing = false;
                say(Severity::Info, "Accepting connections at " + std::to_string(port) + " again", __LINE__);
            }
            hand(fd);
            continue;
        }
        const int error = errno;
        // A client that gave up while queued, or a signal: the next one may be fine.
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return G_SOURCE_CONTINUE;
        // A peer that waits between requests may wait on a new connection
        // as well; one that is waiting to be taken may not wait for an
        // idle one's minute to run out.
        if ((error == EMFILE || error == ENFILE) && closeLongestIdle()) continue;
        // Out of descriptors or memory with none idle to give up: the
        // connection stays queued in the kernel. Watching the socket now
        // would wake the loop without end, so look again after a pause;
        // closed connections free descriptors meanwhile.
        if (!acceptFailing) {
            acceptFailing = true;
            say(Severity::Error,
                "Cannot accept connections at " + std::to_string(port) + ": " + g_strerror(error) +
                    "; trying again every " + millis(limits.acceptRetry),
                __LINE__);
        }
        for (GSource* source : acceptSources) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        acceptSources.clear();
        retrySource = g_timeout_source_new(static_cast<guint>(limits.acceptRetry.count()));
        g_source_set_callback(retrySource, onAcceptRetry, this, nullptr);
        g_source_attach(retrySource, context);
        return G_SOURCE_REMOVE;
    }
}

gboolean SoupServerWatch::onAcceptRetry(gpointer data) {
    auto* self = static_cast<SoupServerWatch*>(data);
    g_source_unref(self->retrySource);
    self->retrySource = nullptr;
    self->armAccept();
    return G_SOURCE_REMOVE;
}

void SoupServerWatch::hand(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (!socket) {
        say(Severity::Error, std::string("Cannot take a connection: ") + (error ? error->message : "unknown error"),
            __LINE__);
        g_clear_error(&error);
        ::close(fd);
        return;
    }
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    const bool taken = soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, &error);
    if (!taken) {
        say(Severity::Error, std::string("Cannot take a connection: ") + (error ? error->message : "unknown error"),
            __LINE__);
        g_clear_error(&error);
        g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    g_object_unref(stream);
    g_object_unref(socket);
}

void SoupServerWatch::onRequestStarted(SoupServer*, SoupMessage*, SoupClientContext* client, gpointer self) {
    try {
        static_cast<SoupServerWatch*>(self)->track(client);
    } catch (...) {
        // Untracked, the connection lives on without limits; nothing else is lost.
    }
}

void SoupServerWatch::onRequestRead(SoupServer*, SoupMessage*, SoupClientContext* client, gpointer self) {
    static_cast<SoupServerWatch*>(self)->requestRead(client);
}

SoupSocket* SoupServerWatch::socketOf(SoupClientContext* client) {
    // The per-connection object of libsoup, the one that says when the
    // connection is gone; its replacement soup_client_context_get_gsocket is
    // null for connections handed over as streams.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return soup_client_context_get_socket(client);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void SoupServerWatch::track(SoupClientContext* client) {
    SoupSocket* socket = socketOf(client);
    if (!socket) return;
    auto found = connections.find(socket);
    if (found != connections.end()) {
        // Kept alive after a reply. An idle connection may stay this long
        // anyway, so a shorter limit from the first byte of the next request
        // would bound nothing more.
        setDeadline(found->second, Phase::NextRequest);
        return;
    }
    auto* connection = new Connection;
    connection->owner = this;
    try {
        connections.emplace(socket, connection);
    } catch (...) {
        delete connection;
        throw;
    }
    connection->socket = SOUP_SOCKET(g_object_ref(socket));
    connection->disconnectHandler =
        g_signal_connect(socket, "disconnected", G_CALLBACK(onDisconnected), connection);
    setDeadline(connection, Phase::FirstRequest);
}

void SoupServerWatch::requestRead(SoupClientContext* client) {
    auto found = connections.find(socketOf(client));
    if (found == connections.end()) return;
    // The reply is made at once; this bounds a client that does not take it.
    setDeadline(found->second, Phase::Reply);
}

void SoupServerWatch::clearDeadline(Connection* connection) {
    if (!connection->deadline) return;
    g_source_destroy(connection->deadline);
    g_source_unref(connection->deadline);
    connection->deadline = nullptr;
}

void SoupServerWatch::forget(Connection* connection) {
    clearDeadline(connection);
    g_signal_handler_disconnect(connection->socket, connection->disconnectHandler);
    connections.erase(connection->socket);
    g_object_unref(connection->socket);
    delete connection;
}

std::chrono::milliseconds SoupServerWatch::limitOf(Phase phase) const {
    return phase == Phase::FirstRequest ? limits.request : limits.idle;
}

void SoupServerWatch::setDeadline(Connection* connection, Phase phase) {
    clearDeadline(connection);
    connection->phase = phase;
    if (phase == Phase::NextRequest) connection->idleMark = ++idleMarks;
    connection->deadline = g_timeout_source_new(static_cast<guint>(limitOf(phase).count()));
    g_source_set_callback(connection->deadline, onDeadline, connection, nullptr);
    g_source_attach(connection->deadline, context);
}

gboolean SoupServerWatch::onDeadline(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    SoupServerWatch* self = connection->owner;
    g_source_unref(connection->deadline);
    connection->deadline = nullptr;
    const char* reason = connection->phase == Phase::FirstRequest ? "no complete request"
                         : connection->phase == Phase::Reply      ? "reply not taken"
                                                                  : "no next request";
    try {
        self->say(Severity::Warn,
                  "Closing connection at " + std::to_string(self->port) + ": " + reason + " within " +
                      millis(self->limitOf(connection->phase)),
                  __LINE__);
    } catch (...) {
    }
    self->closeConnection(connection);
    return G_SOURCE_REMOVE;
}

bool SoupServerWatch::closeLongestIdle() {
    Connection* oldest = nullptr;
    for (const auto& entry : connections) {
        Connection* candidate = entry.second;
        if (candidate->phase != Phase::NextRequest) continue;
        if (!oldest || candidate->idleMark < oldest->idleMark) oldest = candidate;
    }
    if (!oldest) return false;
    try {
        say(Severity::Warn,
            "Closing connection at " + std::to_string(port) + ": idle longest while out of descriptors", __LINE__);
    } catch (...) {
    }
    closeConnection(oldest);
    return true;
}

void SoupServerWatch::closeConnection(Connection* connection) {
    // Closing runs the server's own clean-up and the "disconnected" handler,
    // which frees `connection`; the descriptor is closed before it returns.
    SoupSocket* socket = SOUP_SOCKET(g_object_ref(connection->socket));
    soup_socket_disconnect(socket);
    auto found = connections.find(socket);
    if (found != connections.end()) forget(found->second);
    g_object_unref(socket);
}

void SoupServerWatch::onDisconnected(SoupSocket*, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->forget(connection);
}

}  // namespace soupwatch
