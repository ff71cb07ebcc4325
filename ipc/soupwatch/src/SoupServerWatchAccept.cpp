#include <fcntl.h>
#include <glib-unix.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "ReplyStream.h"
#include "WatchConnection.h"

// The accepting side of the watch: taking connects from the listening
// sockets a slice at a time, and making room for a new connection.
namespace soupwatch {
namespace {

// Ahead of the reads of the connections (default priority): a slice of a
// burst is taken first, then the reads that are ready run before the next.
constexpr int kAcceptPriority = G_PRIORITY_DEFAULT - 1;
// Connections accepted before the connections already taken get their turn
// to read.
constexpr int kAcceptSlice = 8;
// Between two lines about connections closed or refused for room.
constexpr gint64 kSqueezeLogEvery = 5 * G_USEC_PER_SEC;

}  // namespace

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
            // A connection whose close lingers still holds its place.
            const bool full = connections.size() + lingeringCloses(replies) >= limits.maxConnections;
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

void SoupServerWatch::acceptAgain(GSource*& waited) {
    g_source_unref(waited);
    waited = nullptr;
    armAccept();
}

gboolean SoupServerWatch::onAcceptResume(gpointer data) {
    auto* self = static_cast<SoupServerWatch*>(data);
    self->acceptAgain(self->resumeSource);
    return G_SOURCE_REMOVE;
}

gboolean SoupServerWatch::onAcceptRetry(gpointer data) {
    auto* self = static_cast<SoupServerWatch*>(data);
    self->acceptAgain(self->retrySource);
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
    GIOStream* stream = G_IO_STREAM(gatheringConnection(socket, replies));
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    // libsoup starts the first request, and so calls track(), before it returns.
    handing = fd;
    const bool taken = soup_server_accept_iostream(server, stream, local, remote, &error);
    handing = -1;
    if (!taken) {
        say(Severity::Error, std::string("Cannot take a connection: ") + (error ? error->message : "unknown error"),
            __LINE__);
        g_clear_error(&error);
        g_io_stream_close(stream, nullptr, nullptr);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    g_object_unref(stream);
    g_object_unref(socket);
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

std::string SoupServerWatch::roomText(Room room) const {
    switch (room) {
        case Room::Connections: return std::to_string(limits.maxConnections) + " connections at most";
        case Room::Reserve: return "fewer than " + std::to_string(limits.reserveDescriptors) + " descriptors free";
        case Room::Descriptors: break;
    }
    return "out of descriptors";
}

bool SoupServerWatch::makeWay(Room room, Connection* spare) {
    // The newest whose answer is held back on purpose (a guesser's wrong
    // password: its peer learns nothing it would not have learnt at the
    // end of the wait, and guessers that keep their connections cannot hold
    // out everyone else); else, of those whose client sends requests
    // before it takes the replies (a request waiting for them or for its
    // turn, or a reply the socket takes no more of), the one waiting so
    // longest: a client that pipelines and reads nothing goes before a
    // reader idle between its requests; else the one idle longest between
    // requests; else,
    // of those waiting for a first request, the newest that has sent nothing
    // (a flood of empty connects replaces itself, not the peers that came
    // before it); else the one that has had the most of its time for a
    // first request. One being answered stays.
    Connection* heldBack = nullptr;
    Connection* behind = nullptr;
    Connection* idle = nullptr;
    std::vector<Connection*> waiting;
    for (const auto& entry : connections) {
        Connection* candidate = entry.second;
        if (candidate == spare) continue;
        if (candidate->answerHeldBack) {
            if (!heldBack || candidate->mark > heldBack->mark) heldBack = candidate;
        } else if ((candidate->phase == Phase::NextRequest && candidate->wait != Wait::None) ||
                   (candidate->phase == Phase::Reply && !repliesTaken(candidate))) {
            if (!behind || candidate->mark < behind->mark) behind = candidate;
        } else if (candidate->phase == Phase::NextRequest) {
            if (!idle || candidate->mark < idle->mark) idle = candidate;
        } else if (candidate->phase == Phase::FirstRequest && !idle && !behind) {
            waiting.push_back(candidate);
        }
    }
    // A connection closed after its reply, whose client has not taken the
    // end of it yet, is one behind as well, and the nearest its end.
    const bool lingerCut = !heldBack && cutOldestLinger(replies);
    Connection* chosen = lingerCut ? nullptr : heldBack ? heldBack : behind ? behind : idle;
    if (!lingerCut && !chosen && !waiting.empty()) {
        std::sort(waiting.begin(), waiting.end(),
                  [](const Connection* a, const Connection* b) { return a->mark > b->mark; });
        auto silent = std::find_if(waiting.begin(), waiting.end(), [this](Connection* c) { return !heard(c); });
        chosen = silent != waiting.end() ? *silent : waiting.back();
    }
    if (!lingerCut && !chosen) return false;
    if (mayLogSqueeze()) {
        try {
            say(Severity::Warn,
                "Closing connection at " + std::to_string(port) + ": " +
                    (lingerCut || chosen == behind         ? "replies not taken"
                     : chosen->answerHeldBack              ? "its answer held back"
                     : chosen->phase == Phase::NextRequest ? "idle longest"
                     : chosen->heard                       ? "waiting longest for a request"
                                                           : "newest that sent nothing") +
                    ", to make way for a new one (" + roomText(room) + "); more may follow unlogged",
                __LINE__);
        } catch (...) {
        }
    }
    if (chosen) closeConnection(chosen);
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

}  // namespace soupwatch
