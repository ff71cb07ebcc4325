#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace soupwatch {

// How long a peer may hold a connection without using it, so that stalled
// or hostile clients cannot use up the descriptors of the process.
struct Limits {
    // From accepting a connection until its first request has arrived in full.
    std::chrono::milliseconds request{std::chrono::seconds(10)};
    // On a kept-alive connection, from a reply until the next request has
    // arrived in full; also for the client to take a reply.
    std::chrono::milliseconds idle{std::chrono::seconds(60)};
    // After accepting failed with no idle connection to close, until the
    // next try. The listening socket stays open meanwhile.
    std::chrono::milliseconds acceptRetry{std::chrono::milliseconds(100)};
};

enum class Severity { Info, Warn, Error };

// Where the watch's lines go, with the source line that logs them. Called on
// the thread that runs the watch's context; whatever it throws is dropped.
using LogSink = std::function<void(Severity severity, const std::string& text, int line)>;

// Keeps a listening libsoup server accepting and closes the connections that
// stall.
//
// libsoup stops watching its listening socket for good after the first failed
// accept (EMFILE, ENFILE, ...), so this object accepts from those sockets
// itself, ahead of libsoup's own watch. When accepting fails for want of
// descriptors it closes the connection that has been idle longest between
// requests and tries again, so that a new peer is not kept waiting by old
// kept-alive ones; with none idle, it tries again every Limits::acceptRetry
// until a descriptor is free. Every connection of the server, whoever
// accepted it, gets the limits of Limits.
//
// Not thread-safe: everything runs on the thread that runs `context`, which
// must be the context the server listens in. Create it once the server
// listens. The destructor may run on another thread once that loop no longer
// runs; it must run before the server is disconnected.
class SoupServerWatch {
public:
    SoupServerWatch(SoupServer* server, GMainContext* context, const Limits& limits, int port, LogSink log);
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

    void say(Severity severity, const std::string& text, int line) const noexcept;
    void armAccept();
    gboolean acceptPending(int listenFd);
    bool closeLongestIdle();
    void closeConnection(Connection* connection);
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
    Limits limits;
    int port;
    LogSink log;
    std::vector<GSocket*> listeners;
    std::vector<GSource*> acceptSources;
    GSource* retrySource = nullptr;
    bool acceptFailing = false;
    gulong startedHandler = 0;
    gulong readHandler = 0;
    // Counts the times connections went idle; the lowest mark is the longest idle.
    uint64_t idleMarks = 0;
    std::unordered_map<SoupSocket*, Connection*> connections;
};

}  // namespace soupwatch
