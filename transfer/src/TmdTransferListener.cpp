#include "ftm/TmdTransferListener.h"

#include <exception>
#include <string>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "ReportQueue.h"
#include "ftm/FileTransferManager.h"
#include "tmd/TransferDetailStatusImpl.h"

namespace ftm {

TmdTransferListener::TmdTransferListener(std::shared_ptr<FileTransferListener> listener, std::string group)
    : listener_(std::move(listener)), group_(std::move(group)) {}

TmdTransferListener::~TmdTransferListener() = default;

void TmdTransferListener::onProgress(tmd::TransferStatus* status) {
    auto* detail = dynamic_cast<tmd::TransferDetailStatusImpl*>(status);
    if (detail == nullptr) {
        PagoraUtils::Logger::logError("Transfer stattus is null", "TMD_TRANSFER_LISTENER", __LINE__, 10);
        return;
    }
    // The daemon's thread only converts and hands over: the listener may take
    // its time, and a final report retires the transfer, which waits for the
    // daemon to finish this very call.
    try {
        ReportQueue::Instance().Post(group_, listener_, ConvertToFileTransferRequest(detail));
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Cannot deliver transfer status: ") + e.what(),
                                      "TMD_TRANSFER_LISTENER", __LINE__, 10);
    }
}

void TmdTransferListener::setTransfer(tmd::Transfer* transfer) { transfer_ = transfer; }

tmd::Transfer* TmdTransferListener::getTransfer() { return transfer_; }

}  // namespace ftm
