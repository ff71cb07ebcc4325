#include "soupwatch/SoupServerWatch.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "ReplyStream.h"
#include "SocketDescriptor.h"
#include "StartedHooks.h"
#include "WatchConnection.h"

namespace soupwatch {
namespace {

// Queued connects the kernel completes before anyone accepts them, as many
// as it allows: a peer's connect is not dropped to wait a second for its
// retry, and the connects held back for having sent nothing stay in this
// queue (past it the kernel answers with cookies and no longer holds them).
constexpr int kBacklog = SOMAXCONN;
// A client that pipelines requests and takes no reply would have replies
// made for as long as the kernel takes them. So once this many replies, or
// this many bytes of them, were written on a kept-alive connection since its
// client was last seen to have taken them, the socket is asked, and the next
// request waits while kUnsentReplies bytes or more are still unsent. What
// one connection leaves queued stays within about the sum of the two.
constexpr unsigned kQueuedReplies = 8;
constexpr std::size_t kQueuedBytes = 8 * 1024;
constexpr int kUnsentReplies = 8 * 1024;
// libsoup serves the requests already there one inside the other, each
// holding its message and its stack until the last returns: the request
// that would make a chain longer than this waits for the loop's next turn,
// so that every connection's turn, the reader's too, comes soon. (On one
// processor a client that waits for each reply may find its next request
// already there as well; it loses a turn every so many requests.)
constexpr unsigned kChain = 8;
// What a reply's status line and headers take, about.
constexpr std::size_t kReplyHeadBytes = 160;

// A source with a ready time for the deadlines, which also counts the turns
// of the loop (its prepare runs once each).
struct TurnSource {
    GSource source;
    uint64_t turns;
};

gboolean countTurn(GSource* source, gint* timeout) {
    ++reinterpret_cast<TurnSource*>(source)->turns;
    *timeout = -1;
    return FALSE;
}
gboolean dispatchTimer(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }
GSourceFuncs timerFuncs = {countTurn, nullptr, dispatchTimer, nullptr, nullptr, nullptr};

void setCork(int fd, bool on) {
    const int value = on ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

}  // namespace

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
    replies = replySender(context, limits.idle);
    timer = g_source_new(&timerFuncs, sizeof(TurnSource));
    reinterpret_cast<TurnSource*>(timer)->turns = 0;
    g_source_set_callback(timer, onTimer, this, nullptr);
    g_source_attach(timer, context);
    addStartedHook(server, onRequestStarted, this, nullptr);
    readHandler = g_signal_connect(server, "request-read", G_CALLBACK(onRequestRead), this);
    finishedHandler = g_signal_connect(server, "request-finished", G_CALLBACK(onRequestFinished), this);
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
    removeStartedHook(server, onRequestStarted, this);
    g_signal_handler_disconnect(server, readHandler);
    g_signal_handler_disconnect(server, finishedHandler);
    while (!connections.empty()) forget(connections.begin()->second);
    endReplySender(replies);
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

void SoupServerWatch::onRequestFinished(SoupServer*, SoupMessage* msg, SoupClientContext* client, gpointer self) {
    auto* watch = static_cast<SoupServerWatch*>(self);
    auto found = watch->connections.find(socketOf(client));
    if (found == watch->connections.end()) return;
    // Written whole: libsoup finishes a message once the last byte of its
    // reply went to the socket.
    Connection* connection = found->second;
    ++connection->queuedReplies;
    connection->queuedBytes += kReplyHeadBytes + static_cast<std::size_t>(msg->response_body->length);
    if (connection->corked) {
        setCork(connection->fd, false);
        connection->corked = false;
    }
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
        Connection* connection = found->second;
        // Kept alive after a reply. An idle connection may stay this long
        // anyway, so a shorter limit from the first byte of the next request
        // would bound nothing more.
        setDeadline(connection, Phase::NextRequest);
        connection->answerHeldBack = false;
        connection->wait = waitOf(connection);
        connection->startedTurn = turn();
        if (connection->wait != Wait::None) {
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
    connection->gathers = handing >= 0;
    connection->startedTurn = turn();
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

uint64_t SoupServerWatch::turn() const { return reinterpret_cast<const TurnSource*>(timer)->turns; }

SoupServerWatch::Wait SoupServerWatch::waitOf(Connection* connection) {
    // A connection libsoup accepted itself has no descriptor to wait on.
    if (connection->fd < 0) return Wait::None;
    const Wait chain = connection->inARow >= kChain ? Wait::Turn : Wait::None;
    // Within the bound the socket is not asked: even were none of the
    // replies taken, they would be few.
    if (connection->queuedReplies < kQueuedReplies && connection->queuedBytes < kQueuedBytes) return chain;
    if (repliesTaken(connection)) {
        connection->queuedReplies = 0;
        connection->queuedBytes = 0;
        return chain;
    }
    return Wait::Taken;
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
    if (connection->held) return;
    soup_server_pause_message(server, msg);
    if (connection->wait == Wait::Turn) {
        // libsoup goes on from an idle source, after what else is ready.
        soup_server_unpause_message(server, msg);
        return;
    }
    connection->held = SOUP_MESSAGE(g_object_ref(msg));
    // Ready once fewer than kUnsentReplies bytes are unsent.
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
    connection->queuedReplies = 0;
    connection->queuedBytes = 0;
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
    Connection* connection = found->second;
    // Found already there when it started, it came in a row with the one before.
    connection->inARow = turn() != connection->startedTurn ? 1 : connection->inARow + 1;
    // The reply is made at once; this bounds a client that does not take it.
    setDeadline(connection, Phase::Reply);
    // libsoup writes a reply's head and its body apart: sent as they come,
    // the head alone wakes the client, which finds half a reply and sleeps
    // again, and on one processor that costs both sides a switch each way.
    // A connection libsoup accepted itself does not gather its reply, so the
    // kernel holds it until it is written whole (or for 200 ms at most).
    if (connection->fd >= 0 && !connection->gathers && !connection->corked) {
        setCork(connection->fd, true);
        connection->corked = true;
    }
}

void SoupServerWatch::answerHeldBack(SoupClientContext* client) {
    auto found = connections.find(socketOf(client));
    if (found != connections.end()) found->second->answerHeldBack = true;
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

void SoupServerWatch::closeConnection(Connection* connection) {
    // Closing runs the server's own clean-up and the "disconnected" handler,
    // which frees `connection`; the descriptor is closed before it returns,
    // also when its reply is not out yet: the watch closes a connection for
    // its time or for room, and neither can wait for its client.
    SoupSocket* socket = SOUP_SOCKET(g_object_ref(connection->socket));
    const int fd = connection->gathers ? connection->fd : -1;
    soup_socket_disconnect(socket);
    if (fd >= 0) cutLinger(replies, fd);
    auto found = connections.find(socket);
    if (found != connections.end()) forget(found->second);
    g_object_unref(socket);
}

void SoupServerWatch::onDisconnected(SoupSocket*, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->forget(connection);
}

}  // namespace soupwatch
