#include "pncdm/DownloadManagerRequestListener.h"

#include "PagoraUtils/Logger.h"
#include "cdm/ContentDownloadManager.h"

namespace pncdm {

namespace {
void LogReceived(int line) {
    PagoraUtils::Logger::logInfo("Received Call from TransportAdaptor", "DownloadRequestListener", line, 2);
}
}  // namespace

bool DownloadManagerRequestListener::DownloadContent(DownloadPayload payload) {
    LogReceived(__LINE__);
    return cdm::ContentDownloadManager::GetInstance()->DownloadContent(payload);
}

void DownloadManagerRequestListener::CancelDownload(CancelPayload payload) {
    LogReceived(__LINE__);
    cdm::ContentDownloadManager::GetInstance()->CancelDownload(payload);
}

bool DownloadManagerRequestListener::DownloadAssetOnDemand(OnDemandPayload payload) {
    LogReceived(__LINE__);
    return cdm::ContentDownloadManager::GetInstance()->DownloadAssetOnDemand(payload);
}

bool DownloadManagerRequestListener::IsDownloadActive(ActiveQueryPayload payload) {
    LogReceived(__LINE__);
    return cdm::ContentDownloadManager::GetInstance()->IsDownloadActive(payload);
}

}  // namespace pncdm
