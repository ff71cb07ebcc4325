#include "PagoraIpc/IpcServer.h"

#include <unordered_map>

#include "PagoraIpc/SoupIpcServer.h"

namespace PagoraIpc {

IpcConnection::~IpcConnection() = default;

IpcServer::IpcServer(int) {}

IpcServer::~IpcServer() = default;

std::shared_ptr<IpcServer> IpcServer::getInstance(int port, bool threaded) {
    // Holds every server until the process exits.
    static std::unordered_map<int, std::shared_ptr<IpcServer>> registry;
    auto found = registry.find(port);
    if (found != registry.end()) return found->second;
    auto server = std::make_shared<SoupIpcServer>(port, threaded);
    registry.emplace(port, server);
    return server;
}

}  // namespace PagoraIpc
