#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "PagoraIpc/IpcServer.h"
#include "PagoraIpc/SoupIpcConnection.h"

namespace PagoraIpc {

// Messaging server over libsoup, on the loopback interface. Events arrive
// on "/api"; each is handed to the connection that matches its sender port.
class SoupIpcServer : public IpcServer {
public:
    // Threaded: runs its own loop on a thread of its own. Otherwise it is
    // served by the loop of the main context that is current for the caller
    // (the default one unless the caller pushed another).
    SoupIpcServer(int port, bool threaded);
    ~SoupIpcServer() override;

    std::shared_ptr<IpcConnection> createConnection(int port) override;
    std::shared_ptr<IpcConnection> createConnection(const std::string& host, int port) override;
    void listen(std::function<void(IpcConnection*)> callback) override;

    // Plain libsoup handler for another path; the first registration of a
    // path stays.
    void registerCustomHandler(std::string path, SoupServerCallback handler, void* userData);

    static void serverHandlerCB(SoupServer* server, SoupMessage* msg, const char* path, GHashTable* query,
                                SoupClientContext* client, gpointer userData);

private:
    void handleRequest(SoupMessage* msg);

    int listenPort;
    SoupServer* soupServer = nullptr;
    std::unordered_map<int, std::shared_ptr<SoupIpcConnection>> connections;
    bool threaded;
    std::thread serverThread;
    std::function<void(IpcConnection*)> newConnectionCallback;
    std::unordered_map<std::string, SoupServerCallback> customHandlers;
    // Threaded mode only: the context and loop that serverThread runs.
    GMainContext* serverContext = nullptr;
    GMainLoop* serverLoop = nullptr;
};

}  // namespace PagoraIpc
