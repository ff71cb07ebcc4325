#include "soupwatch/SoupServerWatch.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "SocketDescriptor.h"

namespace soupwatch {
namespace {

// Ahead of the reads of the connections (default priority): a slice of a
// burst is taken first, then the reads that are ready run before the next.
constexpr int kAcceptPriority = G_PRIORITY_DEFAULT - 1;
// Connections accepted before the connections already taken get their turn
// to read.
constexpr int kAcceptSlice = 8;
// Queued connects the kernel completes before anyone accepts them, as many
// as it allows: a peer's connect is not dropped to wait a second for its
// retry, and the connects held back for having sent nothing stay in this
// queue (past it the kernel answers with cookies and no longer holds them).
constexpr int kBacklog = SOMAXCONN;
// Reply bytes a connection may leave unsent, because its client does not
// take them, before its next request waits: without it a client that
// pipelines requests and reads nothing has replies made for as long as the
// kernel takes them.
constexpr int kUnsentReplies = 64 * 1024;
// Between two lines about connections closed or refused for room.
constexpr gint64 kSqueezeLogEvery = 5 * G_USEC_PER_SEC;

std::string millis(std::chrono::milliseconds value) { return std::to_string(value.count()) + " ms"; }

// A source that only has a ready time.
gboolean dispatchTimer(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }
GSourceFuncs timerFuncs = {nullptr, nullptr, dispatchTimer, nullptr, nullptr, nullptr};

}  // namespace

struct SoupServerWatch::Connection {
    SoupServerWatch* owner = nullptr;
    SoupSocket* socket = nullptr;  // one reference
    gulong disconnectHandler = 0;
    int fd = -1;
    gint64 deadline = 0;  // monotonic microseconds
    Phase phase = Phase::FirstRequest;
    uint64_t mark = 0;  // when it entered its phase, in marks
    bool heard = false;  // a byte of it has arrived
    // The request held until the replies before it are taken (one
    // reference), and the source that waits for that.
    SoupMessage* held = nullptr;
    GSource* taken = nullptr;
    bool holdLogged = false;
};

SoupServerWatch::SoupServerWatch(SoupServer* soupServer, GMainContext* mainContext, const Limits& connectionLimits,
                                 int listenPort, LogSink sink)
    : server(soupServer),
      context(g_main_context_ref(mainContext)),
      limits(connectionLimits),
      port(listenPort),
      log(std::move(sink)) {
    // libsoup accepts from its own listening sockets with no cap, as fast
    // as connects come, and stops for good at the first failed accept; only
    // this object accepts, from copies of those sockets, once libsoup has
    // let go of its own.
    GSList* list = soup_server_get_listeners(server);
    for (GSList* item = list; item; item = item->next) {
        const int fd = ::fcntl(g_socket_get_fd(G_SOCKET(item->data)), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            say(Severity::Error,
                "Cannot take over the listening socket at " + std::to_string(port) + ": " + g_strerror(error) +
                    "; the server accepts without limits",
                __LINE__);
            for (int taken : listeners) ::close(taken);
            listeners.clear();
            break;
        }
        listeners.push_back(fd);
    }
    g_slist_free(list);
    if (!listeners.empty()) {
        soup_server_disconnect(server);
        keepAliveWithoutListening();
    }
    const int wait = static_cast<int>(std::min<std::chrono::seconds::rep>(
        std::max<std::chrono::seconds::rep>(limits.emptyConnectWait.count(), 0), INT_MAX));
    for (int fd : listeners) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &wait, sizeof wait);
        // A second listen only changes the backlog.
        ::listen(fd, kBacklog);
    }
    readDescriptorLimit();
    timer = g_source_new(&timerFuncs, sizeof(GSource));
    g_source_set_callback(timer, onTimer, this, nullptr);
    g_source_attach(timer, context);
    startedHandler = g_signal_connect(server, "request-started", G_CALLBACK(onRequestStarted), this);
    readHandler = g_signal_connect(server, "request-read", G_CALLBACK(onRequestRead), this);
    armAccept();
}

void SoupServerWatch::keepAliveWithoutListening() {
    // libsoup keeps a connection open after a reply only while the server
    // has a listening socket of its own. It gets one that no connect can
    // reach: a local socket whose name is gone. Its watch on it must never
    // fire: after a failed accept libsoup lets go of the watch, and frees it
    // again when the server goes.
    GError* error = nullptr;
    std::string folder = std::string(g_get_tmp_dir()) + "/soupwatch-XXXXXX";
    const bool made = ::mkdtemp(&folder[0]) != nullptr;
    if (!made) g_set_error(&error, G_IO_ERROR, g_io_error_from_errno(errno), "%s", g_strerror(errno));
    const std::string path = folder + "/listener";
    GSocket* socket =
        made ? g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error) : nullptr;
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    // libsoup watches it on the context that is current.
    g_main_context_push_thread_default(context);
    const bool listening = socket && g_socket_bind(socket, address, FALSE, &error) &&
                           g_socket_listen(socket, &error) &&
                           soup_server_listen_socket(server, socket, static_cast<SoupServerListenOptions>(0), &error);
    g_main_context_pop_thread_default(context);
    if (made) {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
    if (!listening) {
        say(Severity::Error,
            "Connections at " + std::to_string(port) + " close after each reply: " +
                (error ? error->message : "unknown error"),
            __LINE__);
    }
    g_clear_error(&error);
    g_object_unref(address);
    if (socket) g_object_unref(socket);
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
    if (resumeSource) {
        g_source_destroy(resumeSource);
        g_source_unref(resumeSource);
    }
    g_signal_handler_disconnect(server, startedHandler);
    g_signal_handler_disconnect(server, readHandler);
    while (!connections.empty()) forget(connections.begin()->second);
    g_source_destroy(timer);
    g_source_unref(timer);
    for (int fd : listeners) ::close(fd);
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
    for (int fd : listeners) {
        GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
        g_source_set_priority(source, kAcceptPriority);
        g_source_set_callback(source, G_SOURCE_FUNC(onListenerReadable), this, nullptr);
        g_source_attach(source, context);
        acceptSources.push_back(source);
    }
}

gboolean SoupServerWatch::onListenerReadable(gint fd, GIOCondition, gpointer data) {
    try {
        return static_cast<SoupServerWatch*>(data)->acceptPending(fd);
    } catch (...) {
        // Out of memory while handing a connection over; the next wake-up tries again.
        return G_SOURCE_CONTINUE;
    }
}

void SoupServerWatch::readDescriptorLimit() {
    rlimit limit{};
    const rlim_t open = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    const rlim_t reserve = static_cast<rlim_t>(limits.reserveDescriptors > 0 ? limits.reserveDescriptors : 0);
    reserveFrom = open == RLIM_INFINITY || open >= static_cast<rlim_t>(INT_MAX) ? INT_MAX
                  : open > reserve                                            ? static_cast<int>(open - reserve)
                                                                              : 0;
}

gboolean SoupServerWatch::acceptPending(int listenFd) {
    // Until the queue is empty, accepting fails (which a flood of connects
    // reaches soon enough: the descriptors run out) or a slice is taken.
    for (int taken = 0;; ++taken) {
        if (taken == kAcceptSlice) {
            pauseAccepting();
            return G_SOURCE_REMOVE;
        }
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // Descriptors are handed out lowest first, so one at or past the
            // line means the ones below are all taken.
            const bool full = connections.size() >= limits.maxConnections;
            const bool reserved = fd >= reserveFrom;
            if (full || reserved) {
                // The cap first; a connection closed for it frees its
                // descriptor as well.
                const Room room = full ? Room::Connections : Room::Reserve;
                if (!makeWay(room)) {
                    refuse(fd, room);
                    continue;
                }
                // Down into the descriptor just freed, out of the reserve.
                const int lower = reserved ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
                if (lower >= 0 && lower < fd) {
                    ::close(fd);
                    fd = lower;
                } else if (lower >= 0) {
                    ::close(lower);
                }
            }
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
        if (error == EMFILE || error == ENFILE) {
            readDescriptorLimit();
            if (makeWay(Room::Descriptors)) continue;
        }
        // Out of descriptors or memory with none to give up: the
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
        dropAcceptSources();
        retrySource = g_timeout_source_new(static_cast<guint>(limits.acceptRetry.count()));
        g_source_set_callback(retrySource, onAcceptRetry, this, nullptr);
        g_source_attach(retrySource, context);
        return G_SOURCE_REMOVE;
    }
}

void SoupServerWatch::dropAcceptSources() {
    for (GSource* source : acceptSources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    acceptSources.clear();
}

void SoupServerWatch::pauseAccepting() {
    // Our watch, ready while connects are queued, would keep the loop from
    // reads of a lower priority; this one runs beside them.
    dropAcceptSources();
    resumeSource = g_idle_source_new();
    g_source_set_priority(resumeSource, G_PRIORITY_DEFAULT);
    g_source_set_callback(resumeSource, onAcceptResume, this, nullptr);
    g_source_attach(resumeSource, context);
}

gboolean SoupServerWatch::onAcceptResume(gpointer data) {
    auto* self = static_cast<SoupServerWatch*>(data);
    g_source_unref(self->resumeSource);
    self->resumeSource = nullptr;
    self->armAccept();
    return G_SOURCE_REMOVE;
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
    // libsoup starts the first request, and so calls track(), before it returns.
    handing = fd;
    const bool taken = soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, &error);
    handing = -1;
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

void SoupServerWatch::onRequestStarted(SoupServer*, SoupMessage* msg, SoupClientContext* client, gpointer self) {
    try {
        static_cast<SoupServerWatch*>(self)->track(msg, client);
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

void SoupServerWatch::track(SoupMessage* msg, SoupClientContext* client) {
    SoupSocket* socket = socketOf(client);
    if (!socket) return;
    const int fd = handing >= 0 ? handing : descriptorOf(client);
    auto found = connections.find(socket);
    if (found != connections.end()) {
        // Kept alive after a reply. An idle connection may stay this long
        // anyway, so a shorter limit from the first byte of the next request
        // would bound nothing more.
        setDeadline(found->second, Phase::NextRequest);
        if (!repliesTaken(found->second)) {
            // libsoup has not begun to read it: it is held once its headers are in.
            g_object_set_data_full(G_OBJECT(msg), "soupwatch-held-socket", g_object_ref(socket), g_object_unref);
            g_signal_connect(msg, "got-headers", G_CALLBACK(onHeldHeaders), this);
        }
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
    connection->fd = fd;
    if (fd >= 0) {
        noteDescriptor(socket, fd);
        // Writable, to poll, only while fewer reply bytes wait unsent.
        const int lowat = kUnsentReplies;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
    }
    connection->disconnectHandler =
        g_signal_connect(socket, "disconnected", G_CALLBACK(onDisconnected), connection);
    setDeadline(connection, Phase::FirstRequest);
    // One libsoup accepted itself, when the listening sockets could not be
    // taken over, counts as well.
    if (handing < 0 && connections.size() > limits.maxConnections) makeWay(Room::Connections, connection);
}

int SoupServerWatch::descriptorOf(SoupClientContext* client) {
    GSocket* socket = soup_client_context_get_gsocket(client);
    return socket ? g_socket_get_fd(socket) : -1;
}

bool SoupServerWatch::heard(Connection* connection) {
    if (connection->heard || connection->fd < 0) return connection->heard;
    // What the kernel took, whether or not libsoup has read it yet.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(connection->fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        connection->heard = info.tcpi_bytes_received > 0;
    }
    return connection->heard;
}

bool SoupServerWatch::repliesTaken(const Connection* connection) {
    if (connection->fd < 0) return true;
    pollfd poll{connection->fd, POLLOUT, 0};
    const int ready = ::poll(&poll, 1, 0);
    // A connection that failed is left to libsoup to find out.
    return ready < 0 || (ready == 1 && (poll.revents & (POLLOUT | POLLERR | POLLHUP)) != 0);
}

void SoupServerWatch::onHeldHeaders(SoupMessage* msg, gpointer self) {
    static_cast<SoupServerWatch*>(self)->hold(msg);
}

void SoupServerWatch::hold(SoupMessage* msg) {
    auto* socket = static_cast<SoupSocket*>(g_object_get_data(G_OBJECT(msg), "soupwatch-held-socket"));
    auto found = socket ? connections.find(socket) : connections.end();
    // Refused or answered already, or gone.
    if (found == connections.end() || msg->status_code != SOUP_STATUS_NONE) return;
    Connection* connection = found->second;
    if (connection->held || repliesTaken(connection)) return;
    soup_server_pause_message(server, msg);
    connection->held = SOUP_MESSAGE(g_object_ref(msg));
    connection->taken = g_unix_fd_source_new(connection->fd, G_IO_OUT);
    g_source_set_callback(connection->taken, G_SOURCE_FUNC(onRepliesTaken), connection, nullptr);
    g_source_attach(connection->taken, context);
    if (!connection->holdLogged) {
        connection->holdLogged = true;
        say(Severity::Info,
            "Holding a request at " + std::to_string(port) + " until the client takes the replies before it",
            __LINE__);
    }
}

gboolean SoupServerWatch::onRepliesTaken(gint, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->release(connection, true);
    return G_SOURCE_REMOVE;
}

void SoupServerWatch::release(Connection* connection, bool resume) {
    if (connection->taken) {
        g_source_destroy(connection->taken);
        g_source_unref(connection->taken);
        connection->taken = nullptr;
    }
    if (!connection->held) return;
    SoupMessage* msg = connection->held;
    connection->held = nullptr;
    if (resume) soup_server_unpause_message(server, msg);
    g_object_unref(msg);
}

void SoupServerWatch::requestRead(SoupClientContext* client) {
    auto found = connections.find(socketOf(client));
    if (found == connections.end()) return;
    // The reply is made at once; this bounds a client that does not take it.
    setDeadline(found->second, Phase::Reply);
}

void SoupServerWatch::forget(Connection* connection) {
    release(connection, false);
    g_signal_handler_disconnect(connection->socket, connection->disconnectHandler);
    connections.erase(connection->socket);
    g_object_unref(connection->socket);
    delete connection;
}

std::chrono::milliseconds SoupServerWatch::limitOf(Phase phase) const {
    return phase == Phase::FirstRequest ? limits.request : limits.idle;
}

void SoupServerWatch::setDeadline(Connection* connection, Phase phase) {
    connection->phase = phase;
    connection->mark = ++marks;
    connection->deadline = g_get_monotonic_time() + static_cast<gint64>(limitOf(phase).count()) * 1000;
    // Only an earlier deadline moves the source (which wakes the loop).
    if (timerAt < 0 || connection->deadline < timerAt) {
        timerAt = connection->deadline;
        g_source_set_ready_time(timer, timerAt);
    }
}

gboolean SoupServerWatch::onTimer(gpointer data) {
    static_cast<SoupServerWatch*>(data)->closeExpired();
    return G_SOURCE_CONTINUE;
}

void SoupServerWatch::closeExpired() {
    const gint64 now = g_get_monotonic_time();
    std::vector<SoupSocket*> expired;
    gint64 next = -1;
    for (const auto& entry : connections) {
        const Connection* connection = entry.second;
        if (connection->deadline <= now) {
            try {
                expired.push_back(entry.first);
            } catch (...) {
                // Out of memory: the next round closes it.
                next = now + 1000;
            }
        } else if (next < 0 || connection->deadline < next) {
            next = connection->deadline;
        }
    }
    // Set while dispatching, so no wake-up is needed for it.
    timerAt = next;
    g_source_set_ready_time(timer, timerAt);
    for (SoupSocket* socket : expired) {
        // An earlier closing may have taken this one with it.
        auto found = connections.find(socket);
        if (found == connections.end()) continue;
        Connection* connection = found->second;
        const char* reason = connection->phase == Phase::FirstRequest ? "no complete request"
                             : connection->phase == Phase::Reply      ? "reply not taken"
                                                                      : "no next request";
        const std::chrono::milliseconds limit = limitOf(connection->phase);
        // Closed before the line goes out, so that whoever reads it finds
        // the connection gone.
        closeConnection(connection);
        try {
            say(Severity::Warn,
                "Closing connection at " + std::to_string(port) + ": " + reason + " within " + millis(limit),
                __LINE__);
        } catch (...) {
        }
    }
}

std::string SoupServerWatch::roomText(Room room) const {
    switch (room) {
        case Room::Connections: return std::to_string(limits.maxConnections) + " connections at most";
        case Room::Reserve: return "fewer than " + std::to_string(limits.reserveDescriptors) + " descriptors free";
        case Room::Descriptors: break;
    }
    return "out of descriptors";
}

bool SoupServerWatch::makeWay(Room room, Connection* spare) {
    // The one idle longest between requests; else, of those waiting for a
    // first request, the newest that has sent nothing (a flood of empty
    // connects replaces itself, not the peers that came before it); else
    // the one that has had the most of its time for a first request. One
    // being answered stays.
    Connection* idle = nullptr;
    std::vector<Connection*> waiting;
    for (const auto& entry : connections) {
        Connection* candidate = entry.second;
        if (candidate == spare) continue;
        if (candidate->phase == Phase::NextRequest) {
            if (!idle || candidate->mark < idle->mark) idle = candidate;
        } else if (candidate->phase == Phase::FirstRequest && !idle) {
            waiting.push_back(candidate);
        }
    }
    Connection* chosen = idle;
    if (!chosen && !waiting.empty()) {
        std::sort(waiting.begin(), waiting.end(),
                  [](const Connection* a, const Connection* b) { return a->mark > b->mark; });
        auto silent = std::find_if(waiting.begin(), waiting.end(), [this](Connection* c) { return !heard(c); });
        chosen = silent != waiting.end() ? *silent : waiting.back();
    }
    if (!chosen) return false;
    if (mayLogSqueeze()) {
        try {
            say(Severity::Warn,
                "Closing connection at " + std::to_string(port) + ": " +
                    (chosen->phase == Phase::NextRequest ? "idle longest"
                     : chosen->heard                      ? "waiting longest for a request"
                                                          : "newest that sent nothing") +
                    ", to make way for a new one (" + roomText(room) + "); more may follow unlogged",
                __LINE__);
        } catch (...) {
        }
    }
    closeConnection(chosen);
    return true;
}

bool SoupServerWatch::mayLogSqueeze() {
    const gint64 now = g_get_monotonic_time();
    if (squeezeLoggedAt >= 0 && now - squeezeLoggedAt < kSqueezeLogEvery) return false;
    squeezeLoggedAt = now;
    return true;
}

void SoupServerWatch::refuse(int fd, Room room) {
    ::close(fd);
    if (!mayLogSqueeze()) return;
    try {
        say(Severity::Warn,
            "Refusing connections at " + std::to_string(port) + ": " + roomText(room) +
                " and none can make way; more may follow unlogged",
            __LINE__);
    } catch (...) {
    }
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
