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

    // One server per port for the life of the process; `threaded` only
    // matters to the call that creates it.
    static std::shared_ptr<IpcServer> getInstance(int port, bool threaded);

    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;
};

}  // namespace PagoraIpc
