#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PagoraIpc/IpcConnection.h"

namespace PagoraIpc {

// The messaging server of one local port; also the factory of the
// connections through which this process talks to its peers.
class IpcServer {
public:
    explicit IpcServer(int port);
    virtual ~IpcServer();

    virtual std::shared_ptr<IpcConnection> createConnection(int port) = 0;
    virtual std::shared_ptr<IpcConnection> createConnection(const std::string& host, int port) = 0;
    // The callback sees every connection made for a sender port not seen
    // before, ahead of that sender's first event.
    virtual void listen(std::function<void(IpcConnection*)> callback) = 0;
    // Whether events can arrive: false when the port could not be bound, and
    // after close(). Same thread as the server's events.
    virtual bool isListening() const = 0;
    // Stops receiving and frees the port; connections and sends go on
    // working. Does nothing when the server does not listen. Same thread as
    // the server's events, never the server's own thread when threaded.
    virtual void close() = 0;

    // One server per port until the process exits or the port is released;
    // `threaded` only matters to the call that creates it. A port that
    // cannot be bound gives a server that does not listen, and the same one
    // again on later calls until it is released.
    static std::shared_ptr<IpcServer> getInstance(int port, bool threaded);
    // Closes the server of `port` and forgets it: the port is free when this
    // returns, and the next getInstance for it makes a new server. Shares of
    // it held elsewhere stay usable for sending. Does nothing for a port
    // without a server. Same thread as getInstance.
    static void releaseInstance(int port);

    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;
};

}  // namespace PagoraIpc
