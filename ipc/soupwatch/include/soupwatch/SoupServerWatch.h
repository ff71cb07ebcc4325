#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "soupwatch/Log.h"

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
    // How long the kernel keeps a connect that has sent nothing before it is
    // accepted; zero takes every connect at once. A peer's request then
    // arrives with its connection, and an empty connect taken after it
    // cannot make it go in the moment between its handshake and its first
    // bytes, when it looks just as empty.
    std::chrono::seconds emptyConnectWait{1};
    // Connections held at once. Every one costs libsoup's buffers, and the
    // memory a flood of connects can cost stays bounded by it.
    std::size_t maxConnections = 32;
    // Descriptors left to the process's own files, bus calls and pipes: no
    // connection is kept on one of the last this many below the limit of
    // open files.
    int reserveDescriptors = 16;
};

// Keeps a listening libsoup server accepting and closes the connections that
// stall.
//
// libsoup accepts with no cap and stops watching its listening socket for
// good after the first failed accept (EMFILE, ENFILE, ...), so this object
// takes the server's listening sockets over (libsoup keeps only one that no
// connect can reach, without which it would close every connection after
// its reply) and accepts from them itself, a few at a time so that the
// connections already taken are read between. It lets the kernel queue as
// many connects as it allows, holding those that have sent nothing for
// Limits::emptyConnectWait. A new connection that would go past
// Limits::maxConnections or into Limits::reserveDescriptors takes the place
// of the newest connection whose answer is held back on purpose
// (answerHeldBack); else, of those whose client sends requests before it
// takes the replies, of the one waiting so longest; else of the connection idle
// longest between requests; else, of those waiting for their first request,
// of the newest that has sent no byte; else of the one that has waited
// longest; with none, it is closed at once. When
// accepting fails for want of descriptors with none to close, it tries
// again every Limits::acceptRetry. What a client that sends requests and
// takes no reply costs is bounded per connection: once 8 replies, or 8 KiB
// of them, were written since its client was last seen to have taken them,
// its next request waits, once its headers are in, while 8 KiB or more of
// replies are still unsent; and of requests that were there before the
// replies to the ones ahead of them went out, no more than 8 in a row are
// served in one turn of the loop. A reply goes out in one piece: what libsoup
// writes of it is gathered and sent in one write. A connection that closes
// after its reply (HTTP/1.0, "Connection: close", a client that shut its
// side) before its client has taken the end of it keeps its descriptor and
// its place until that end is out, for Limits::idle at most, and is the
// first to make way after one whose answer is held back; the connections
// the watch closes itself close at once. Of the closings for room
// the watch logs one line every few seconds at most. The listening sockets
// close with the watch.
//
// Not thread-safe: everything runs on the thread that runs `context`, which
// must be the context the server listens in. Create it once the server
// listens, before the server's loop runs. The destructor may run on another
// thread once that loop no longer runs; it must run before the server is
// disconnected.
class SoupServerWatch {
public:
    SoupServerWatch(SoupServer* server, GMainContext* context, const Limits& limits, int port, LogSink log);
    ~SoupServerWatch();

    SoupServerWatch(const SoupServerWatch&) = delete;
    SoupServerWatch& operator=(const SoupServerWatch&) = delete;

    // The answer to the request being served on `client`'s connection is
    // held back on purpose (a failed authentication answered late): when a
    // new connection needs room, this one makes way before any other. Holds
    // until that connection's next request starts; a connection the watch
    // does not hold is left alone. Never fails. On the thread that runs the
    // context, from a handler of the request.
    void answerHeldBack(SoupClientContext* client);

private:
    // What a connection is waiting for; each has its limit.
    enum class Phase {
        FirstRequest,  // the whole first request
        Reply,         // the client to take the reply
        NextRequest,   // the whole next request on a kept-alive connection
    };
    struct Connection;
    // What a kept-alive connection's next request waits for.
    enum class Wait {
        None,
        Turn,   // the loop's next turn: it ends a chain of requests served in one go
        Taken,  // its client to take the replies before it
    };
    // What a new connection found no room for.
    enum class Room { Connections, Reserve, Descriptors };

    void say(Severity severity, const std::string& text, int line) const noexcept;
    void keepAliveWithoutListening();
    void armAccept();
    void dropAcceptSources();
    void pauseAccepting();
    // Once `waited` (the pause or the retry, which it releases) is over.
    void acceptAgain(GSource*& waited);
    gboolean acceptPending(int listenFd);
    void readDescriptorLimit();
    std::string roomText(Room room) const;
    // Closes one connection other than `spare`; false when none may go.
    bool makeWay(Room room, Connection* spare = nullptr);
    bool mayLogSqueeze();
    bool heard(Connection* connection);
    static int descriptorOf(SoupClientContext* client);
    void refuse(int fd, Room room);
    void closeConnection(Connection* connection);
    void hand(int fd);
    static SoupSocket* socketOf(SoupClientContext* client);
    void track(SoupMessage* msg, SoupClientContext* client);
    // Turns of the loop so far.
    uint64_t turn() const;
    // What the request starting on `connection` waits for; clears the count
    // of the replies before it when they are taken.
    Wait waitOf(Connection* connection);
    // Whether fewer reply bytes than the bound wait unsent on it.
    static bool repliesTaken(const Connection* connection);
    void hold(SoupMessage* msg);
    void release(Connection* connection, bool resume);
    void requestRead(SoupClientContext* client);
    void forget(Connection* connection);
    std::chrono::milliseconds limitOf(Phase phase) const;
    void setDeadline(Connection* connection, Phase phase);
    void closeExpired();

    static gboolean onListenerReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean onAcceptRetry(gpointer self);
    static gboolean onAcceptResume(gpointer self);
    static void onRequestStarted(SoupServer*, SoupMessage*, SoupClientContext* client, gpointer self);
    static void onRequestRead(SoupServer*, SoupMessage*, SoupClientContext* client, gpointer self);
    static void onRequestFinished(SoupServer*, SoupMessage* msg, SoupClientContext* client, gpointer self);
    static void onDisconnected(SoupSocket* socket, gpointer connection);
    static void onHeldHeaders(SoupMessage* msg, gpointer self);
    static gboolean onRepliesTaken(gint fd, GIOCondition condition, gpointer connection);
    static gboolean onTimer(gpointer self);

    SoupServer* server;
    GMainContext* context;
    Limits limits;
    int port;
    LogSink log;
    // The listening sockets, taken over from libsoup.
    std::vector<int> listeners;
    std::vector<GSource*> acceptSources;
    GSource* retrySource = nullptr;
    // Accepting again once the reads that were ready ran.
    GSource* resumeSource = nullptr;
    bool acceptFailing = false;
    // When a closing or refusal for room was last logged (monotonic
    // microseconds, -1: never).
    gint64 squeezeLoggedAt = -1;
    // The descriptor being handed to libsoup.
    int handing = -1;
    // The limit of open files; descriptors from this number up are the reserve.
    int reserveFrom = 0;
    gulong readHandler = 0;
    gulong finishedHandler = 0;
    // One source for every connection's deadline, ready at the earliest one
    // it was told of (monotonic microseconds, -1 when none): a deadline that
    // moves later only changes a number, and the source looks again when it
    // fires. It also counts the turns of the loop.
    GSource* timer = nullptr;
    // Sends what the connections gathered of their replies.
    GSource* replies = nullptr;
    gint64 timerAt = -1;
    // Counts the times connections changed phase; the lowest mark of a phase
    // has been in it longest.
    uint64_t marks = 0;
    std::unordered_map<SoupSocket*, Connection*> connections;
};

}  // namespace soupwatch
