#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <unordered_map>
#include <vector>

#include "PagoraIpc/SoupIpcServer.h"

namespace PagoraIpc {

// Keeps a listening libsoup server accepting and closes the connections that
// stall.
//
// libsoup stops watching its listening socket for good after the first failed
// accept (EMFILE, ENFILE, ...), so this object accepts from those sockets
// itself, ahead of libsoup's own watch, and after a failure keeps trying until
// a descriptor is free again. Every connection of the server, whoever
// accepted it, gets the limits of SoupIpcServer::Timeouts.
//
// Not thread-safe: everything runs on the thread that runs `context`, which
// must be the context the server listens in. The destructor may run on
// another thread once that loop no longer runs; it must run before the
// server is disconnected.
class SoupServerWatch {
public:
    SoupServerWatch(SoupServer* server, GMainContext* context, const SoupIpcServer::Timeouts& timeouts, int port);
    ~SoupServerWatch();

    SoupServerWatch(const SoupServerWatch&) = delete;
    SoupServerWatch& operator=(const SoupServerWatch&) = delete;

private:
    // What a connection is waiting for; each has its limit.
    enum class Phase {
        FirstRequest,  // the whole first request
        Reply,         // the client to take the reply
        NextRequest,   // the whole next request on a kept-alive connection
    };
    struct Connection;

    void armAccept();
    gboolean acceptPending(int listenFd);
    void hand(int fd);
    static SoupSocket* socketOf(SoupClientContext* client);
    void track(SoupClientContext* client);
    void requestRead(SoupClientContext* client);
    void forget(Connection* connection);
    std::chrono::milliseconds limitOf(Phase phase) const;
    void setDeadline(Connection* connection, Phase phase);
    void clearDeadline(Connection* connection);

    static gboolean onListenerReadable(GSocket* socket, GIOCondition condition, gpointer self);
    static gboolean onAcceptRetry(gpointer self);
    static void onRequestStarted(SoupServer*, SoupMessage*, SoupClientContext* client, gpointer self);
    static void onRequestRead(SoupServer*, SoupMessage*, SoupClientContext* client, gpointer self);
    static void onDisconnected(SoupSocket* socket, gpointer connection);
    static gboolean onDeadline(gpointer connection);

    SoupServer* server;
    GMainContext* context;
    SoupIpcServer::Timeouts timeouts;
    int port;
    std::vector<GSocket*> listeners;
    std::vector<GSource*> acceptSources;
    GSource* retrySource = nullptr;
    bool acceptFailing = false;
    gulong startedHandler = 0;
    gulong readHandler = 0;
    std::unordered_map<SoupSocket*, Connection*> connections;
};

}  // namespace PagoraIpc
