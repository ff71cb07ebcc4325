#include "PagoraIpc/IpcServer.h"

#include <unordered_map>

#include "PagoraIpc/SoupIpcServer.h"

namespace PagoraIpc {

IpcConnection::~IpcConnection() = default;

IpcServer::IpcServer(int) {}

IpcServer::~IpcServer() = default;

namespace {

// Holds every server until the process exits or its port is released.
std::unordered_map<int, std::shared_ptr<IpcServer>>& registry() {
    static std::unordered_map<int, std::shared_ptr<IpcServer>> servers;
    return servers;
}

}  // namespace

std::shared_ptr<IpcServer> IpcServer::getInstance(int port, bool threaded) {
    auto found = registry().find(port);
    if (found != registry().end()) return found->second;
    auto server = std::make_shared<SoupIpcServer>(port, threaded);
    registry().emplace(port, server);
    return server;
}

void IpcServer::releaseInstance(int port) {
    auto found = registry().find(port);
    if (found == registry().end()) return;
    // Closed here rather than by the last share, which may be held for long.
    std::shared_ptr<IpcServer> server = std::move(found->second);
    registry().erase(found);
    server->close();
}

}  // namespace PagoraIpc
