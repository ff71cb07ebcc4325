#include "fetchwell/CdmSignalHandler.h"

#include <string>

#include "PagoraUtils/Logger.h"

GMainLoop* mainLoop = nullptr;

void CdmSignalHandler::HandleSignal(int signal) {
    PagoraUtils::Logger::logCritical("Received signal: " + std::to_string(signal) + ". Terminating the process.", "Main",
                                     __LINE__, 10);
    if (mainLoop != nullptr) {
        g_main_loop_quit(mainLoop);
    }
}
