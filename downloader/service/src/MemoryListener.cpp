#include "cdm/MemoryListener.h"

#include "PagoraUtils/Logger.h"
#include "cdm/ContentDownloadManager.h"

namespace cdm {

void MemoryListener::OnMemoryEvent(const std::string& eventName) {
    PagoraUtils::Logger::logInfo("received memory event: " + eventName, "MemoryListener", __LINE__, 2);
    if (eventName == PROCESS_TOO_LARGE) {
        ContentDownloadManager::GetInstance()->SetMemoryPressure(true);
    }
}

}  // namespace cdm
