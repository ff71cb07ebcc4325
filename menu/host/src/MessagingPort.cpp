#include "MessagingPort.h"

#include <memory>
#include <string>
#include <thread>

#include "PagoraIpc/IpcServer.h"
#include "PagoraUtils/Logger.h"

namespace aaMenuApp {

namespace {

const char* const kTag = "Glyphora";
constexpr int kErrorLevel = 2;

}  // namespace

constexpr std::chrono::milliseconds MessagingPort::kPatience;
constexpr std::chrono::milliseconds MessagingPort::kRetryEvery;

MessagingPort::MessagingPort(int port, std::chrono::milliseconds patience, std::chrono::milliseconds retryEvery)
    : port_(port) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Unthreaded, on the default main context: the GTK main loop serves it.
        listening_ = PagoraIpc::IpcServer::getInstance(port_, false)->isListening();
        if (listening_) {
            return;
        }
        // The server that could not bind would be handed out again as it is.
        PagoraIpc::IpcServer::releaseInstance(port_);
        if (std::chrono::steady_clock::now() + retryEvery > deadline) {
            break;
        }
        std::this_thread::sleep_for(retryEvery);
    }
    PagoraUtils::Logger::logError("Cannot listen on the messaging port " + std::to_string(port_) + " after " +
                                      std::to_string(patience.count()) + " ms; ending",
                                  kTag, __LINE__, kErrorLevel);
}

MessagingPort::~MessagingPort() {
    if (listening_) {
        PagoraIpc::IpcServer::releaseInstance(port_);
    }
}

}  // namespace aaMenuApp
