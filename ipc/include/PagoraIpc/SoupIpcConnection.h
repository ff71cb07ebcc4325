#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "PagoraIpc/IpcConnection.h"

namespace PagoraIpc {

class IdleConnections;

// A peer connection over libsoup sessions kept for the connection's life: one
// for the asynchronous sends, which run on the default GLib main loop, and
// one of its own for the synchronous send, which may run on another thread.
// A send ends with the peer's complete reply or a failure status within the
// session time-out, and an event goes out once: a request that met a closed
// connection is not sent again, since the peer may have acted on it. So
// that this cannot meet the peer's server closing a connection for
// idleness, a kept-alive connection is reused only within the client's
// reuse limit of KeepAlive.h; a send after that goes out on a new one.
class SoupIpcConnection : public IpcConnection {
public:
    // Object-data key under which the session carries the table of pending
    // asynchronous callbacks.
    static const char* const USER_DATA_KEY_SEND_CB_MAP;

    // Reuses a kept-alive connection for as long as KeepAlive.h allows with
    // the product's server.
    SoupIpcConnection(int srcPort, const std::string& host, int destPort);
    // For a peer whose server closes idle connections after `serverIdle`.
    SoupIpcConnection(int srcPort, const std::string& host, int destPort, std::chrono::milliseconds serverIdle);
    ~SoupIpcConnection() override;

    void sendEvent(const std::string& name, std::shared_ptr<IpcMessage> message,
                   std::function<void(IpcMessage*)> callback) override;
    std::unique_ptr<IpcMessage> sendEvent(const std::string& name, std::shared_ptr<IpcMessage> message) override;
    void listenToEvent(const std::string& name,
                       std::function<std::unique_ptr<IpcMessage>(IpcMessage*)> handler) override;
    void deregisterEvent(const std::string& name) override;
    std::int16_t srcPort() const override;
    std::int16_t destPort() const override;

    void sendEventAsync(const std::string& name, std::shared_ptr<IpcMessage> message,
                        std::function<void(IpcMessage*)> callback);
    // Runs the handler registered for `name`; empty when there is none.
    std::shared_ptr<IpcMessage> handleEvent(const std::string& name, IpcMessage* message);

    SoupIpcConnection(const SoupIpcConnection&) = delete;
    SoupIpcConnection& operator=(const SoupIpcConnection&) = delete;

private:
    using SendCallbackMap = std::unordered_map<unsigned, std::function<void(IpcMessage*)>>;

    using SessionPtr = std::unique_ptr<SoupSession, std::function<void(SoupSession*)>>;

    static SoupSession* newSession(bool forSyncSends);
    SoupMessage* buildEventMessage(const std::string& name, IpcMessage* message) const;
    static std::unique_ptr<IpcMessage> convertResponse(SoupMessage* request, unsigned httpStatus);
    // The request's HTTP status, or an I/O failure when the reply ended
    // before its headers or its body were complete.
    static unsigned replyStatus(SoupMessage* request);
    static void onRestarted(SoupMessage* request, gpointer userData);
    static void onRequestStarted(SoupSession* session, SoupMessage* request, SoupSocket* socket, gpointer userData);
    static void onAsyncResponse(SoupSession* session, SoupMessage* request, gpointer userData);

    // Kept whole: the 16-bit accessors of the interface would turn ports
    // above 32767 negative, and these go into "senderPort" and the url.
    int localPort;
    int peerPort;
    std::string host;
    std::string url;
    // Asynchronous sends; owned by the thread of the default main loop.
    SessionPtr session;
    // The synchronous send, made at its first use; only ever touched by the
    // one send that holds syncInProgress.
    SessionPtr syncSession;
    // How long a kept-alive connection of either session is reused, and
    // what holds each session to it; declared after the sessions, so that
    // they are destroyed before them.
    std::chrono::milliseconds reuseLimit;
    std::unique_ptr<IdleConnections> idle;
    std::unique_ptr<IdleConnections> syncIdle;
    SendCallbackMap sendCallbacks;
    std::unordered_map<std::string, std::function<std::shared_ptr<IpcMessage>(IpcMessage*)>> eventHandlers;
    std::atomic<bool> syncInProgress;
};

}  // namespace PagoraIpc
