#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <unordered_map>

namespace PagoraIpc {

// The kept-alive connections of one client session, each with the start of
// the request that last used it. Before a send, the idle ones last used
// longer ago than the reuse limit are closed, so that the send goes out on
// a new connection rather than on one that its peer's server may be
// closing for idleness (see KeepAlive.h).
//
// Not thread-safe: the session's sends, its signals and the calls here run
// on one thread at a time. Destroy it before the session, once no send of
// the session runs.
class IdleConnections {
public:
    IdleConnections(SoupSession* session, std::chrono::milliseconds reuseLimit);
    ~IdleConnections();

    // Closes every connection of the session that carries no request and
    // whose last request started at least the reuse limit ago. Never fails.
    void closeStale();

    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

private:
    struct Kept {
        gint64 lastStart = 0;  // monotonic microseconds
        unsigned sending = 0;  // requests started on it and not yet done
        gulong disconnected = 0;
    };

    static void onRequestStarted(SoupSession*, SoupMessage* request, SoupSocket* socket, gpointer self);
    static void onRequestUnqueued(SoupSession*, SoupMessage* request, gpointer self);
    static void onDisconnected(SoupSocket* socket, gpointer self);
    void started(SoupMessage* request, SoupSocket* socket);
    void done(SoupMessage* request);
    void forget(SoupSocket* socket);

    SoupSession* session;
    gint64 limit;  // microseconds
    gulong startedHandler = 0;
    gulong unqueuedHandler = 0;
    // Each holds a reference to its socket.
    std::unordered_map<SoupSocket*, Kept> kept;
    // The socket each request under way was started on.
    std::unordered_map<SoupMessage*, SoupSocket*> sending;
};

}  // namespace PagoraIpc
