#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "PagoraIpc/IpcServer.h"
#include "PagoraIpc/KeepAlive.h"
#include "PagoraIpc/SoupIpcConnection.h"

namespace soupwatch {
class SoupServerWatch;
}

namespace PagoraIpc {

// Messaging server over libsoup, on the loopback interface. Events arrive
// on "/api"; each is handed to the connection that matches its sender port.
// It holds at most 32 connections and leaves the last 16 descriptors of the
// process to its own files (a new connection takes the place of the one idle
// longest, or else of the one waiting longest for its first request), keeps
// accepting after the process ran out of descriptors, and closes connections
// that stall (see Timeouts). Request bodies over 1 MiB and event names over
// 256 bytes are refused (413, 501) before anything of them is logged, both
// read by a sender as a failed exchange. Not thread-safe: create it, its
// connections and their handlers on the thread that handles its events, or
// before events can arrive.
class SoupIpcServer : public IpcServer {
public:
    // How long a peer may hold a connection without using it, so that
    // stalled or hostile clients cannot use up the descriptors of the
    // process. The values here are the ones the product runs with; only
    // tests pass others.
    struct Timeouts {
        // From accepting a connection until its first request has arrived
        // in full.
        std::chrono::milliseconds request{std::chrono::seconds(10)};
        // On a kept-alive connection, from a reply until the next request
        // has arrived in full; also for the client to take a reply. The
        // connections this server makes reuse a kept-alive connection for
        // a shorter while, as KeepAlive.h derives it from this limit: their
        // peers are servers of this library too, run with the same limits.
        std::chrono::milliseconds idle{KeepAlive::kServerIdle};
        // After accepting failed (descriptors used up, for one) with no idle
        // kept-alive connection to close in its place, until the next try.
        // The listening socket stays open meanwhile.
        std::chrono::milliseconds acceptRetry{std::chrono::milliseconds(100)};
        // How long a connect that has sent nothing waits before the server
        // takes it; zero takes every connect at once.
        std::chrono::seconds emptyConnectWait{1};
    };

    // Threaded: runs its own loop on a thread of its own. Otherwise it is
    // served by the loop of the main context that is current for the caller
    // (the default one unless the caller pushed another). A port that cannot
    // be bound leaves an idle server that only sends.
    SoupIpcServer(int port, bool threaded);
    SoupIpcServer(int port, bool threaded, const Timeouts& timeouts);
    ~SoupIpcServer() override;

    std::shared_ptr<IpcConnection> createConnection(int port) override;
    std::shared_ptr<IpcConnection> createConnection(const std::string& host, int port) override;
    void listen(std::function<void(IpcConnection*)> callback) override;
    bool isListening() const override;
    void close() override;

    // Plain libsoup handler for another path; the first registration of a
    // path stays.
    void registerCustomHandler(std::string path, SoupServerCallback handler, void* userData);

    static void serverHandlerCB(SoupServer* server, SoupMessage* msg, const char* path, GHashTable* query,
                                SoupClientContext* client, gpointer userData);

private:
    void handleRequest(SoupMessage* msg);

    int listenPort;
    // The idle limit of the peers' servers, for the connections made here.
    std::chrono::milliseconds peerIdle;
    SoupServer* soupServer = nullptr;
    std::unordered_map<int, std::shared_ptr<SoupIpcConnection>> connections;
    bool threaded;
    std::thread serverThread;
    std::function<void(IpcConnection*)> newConnectionCallback;
    std::unordered_map<std::string, SoupServerCallback> customHandlers;
    // Threaded mode only: the context and loop that serverThread runs.
    GMainContext* serverContext = nullptr;
    GMainLoop* serverLoop = nullptr;
    // Accepts for the HTTP server and closes its stalled connections.
    std::unique_ptr<soupwatch::SoupServerWatch> watch;
};

}  // namespace PagoraIpc
