#include "ftm/TmdTransferListener.h"

#include <exception>
#include <string>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "ReportQueue.h"
#include "TransferFiles.h"
#include "ftm/FileTransferEnums.h"
#include "ftm/FileTransferManager.h"
#include "tmd/TransferDetailStatusImpl.h"

namespace ftm {

TmdTransferListener::TmdTransferListener(std::shared_ptr<FileTransferListener> listener, std::string group,
                                         const std::string& path)
    : listener_(std::move(listener)), group_(std::move(group)), resolvedPath_(ResolveTransferPath(path)) {}

TmdTransferListener::~TmdTransferListener() = default;

void TmdTransferListener::onProgress(tmd::TransferStatus* status) {
    auto* detail = dynamic_cast<tmd::TransferDetailStatusImpl*>(status);
    if (detail == nullptr) {
        PagoraUtils::Logger::logError("Transfer stattus is null", "TMD_TRANSFER_LISTENER", __LINE__, 10);
        return;
    }
    // A final report is the daemon's last word on the transfer: it writes
    // nothing more at the path, which another request may now take. Marked
    // before the delivery, since the listener may make that request.
    const int code = detail->getStatusCode();
    if (code == FILE_TRANSFER_STATUS_ENDED || code == FILE_TRANSFER_STATUS_COMPLETED ||
        code == FILE_TRANSFER_STATUS_FAILED || code == FILE_TRANSFER_STATUS_CANCELLED) {
        MarkEnded();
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

const std::string& TmdTransferListener::ResolvedPath() const { return resolvedPath_; }

bool TmdTransferListener::MayWrite() const { return !ended_.load(); }

void TmdTransferListener::MarkEnded() { ended_.store(true); }

}  // namespace ftm
