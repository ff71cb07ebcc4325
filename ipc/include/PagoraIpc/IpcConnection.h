#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PagoraIpc/IpcMessage.h"

namespace PagoraIpc {

// One peer process, known by the port its server listens on.
class IpcConnection {
public:
    virtual ~IpcConnection();

    // Asynchronous: the callback gets the reply, borrowed, on the thread that
    // runs the default GLib main loop.
    virtual void sendEvent(const std::string& name, std::shared_ptr<IpcMessage> message,
                           std::function<void(IpcMessage*)> callback) = 0;
    // Synchronous: blocks until the reply or the time-out.
    virtual std::unique_ptr<IpcMessage> sendEvent(const std::string& name, std::shared_ptr<IpcMessage> message) = 0;
    virtual void listenToEvent(const std::string& name,
                               std::function<std::unique_ptr<IpcMessage>(IpcMessage*)> handler) = 0;
    virtual void deregisterEvent(const std::string& name) = 0;
    virtual std::int16_t srcPort() const = 0;
    virtual std::int16_t destPort() const = 0;
};

}  // namespace PagoraIpc
