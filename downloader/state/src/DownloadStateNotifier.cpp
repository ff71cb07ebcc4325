#include "fetchwell/DownloadStateNotifier.h"

#include <cmath>
#include <stdexcept>

#include "PagoraUtils/Logger.h"
#include "pncdm/DownloadManagerTransportInterface.h"

namespace {
const char* const kTag = "DownloadStateNotifier";
constexpr int kInfo = 2;
constexpr int kError = 10;
}  // namespace

DownloadStateNotifier* DownloadStateNotifier::GetInstance() {
    // A function-local static is made exactly once, whichever thread comes first.
    static DownloadStateNotifier* const instance = new DownloadStateNotifier();
    return instance;
}

std::int64_t DownloadStateNotifier::ReportedBytes(std::int64_t transferred, std::int64_t total) {
    const double b = static_cast<double>(transferred);
    const double t = static_cast<double>(total);
    const double f = b * 100.0 / t;
    // Without a total the fraction is not a number: nothing finite can be
    // converted from it, so the rules below are applied to what it means.
    if (std::isnan(f)) {
        return transferred;
    }
    if (std::isinf(f)) {
        return f > 0 ? 0 : transferred;
    }
    if (std::floor(f) == 0) {
        return static_cast<std::int64_t>(std::ceil(t / 100.0));
    }
    if (std::ceil(f) >= 100) {
        return static_cast<std::int64_t>(std::floor(t * 99.0 / 100.0));
    }
    return transferred;
}

std::string DownloadStateNotifier::HeadersToString(std::map<std::string, std::string> headers) {
    std::string text;
    for (const auto& header : headers) {
        if (!text.empty()) {
            text += ",";
        }
        text += header.first + ":" + header.second;
    }
    return text;
}

std::string DownloadStateNotifier::BuildContentStatusParams(std::shared_ptr<cdm::ContentState> state) {
    if (!state || state->GetCdeKey().empty() || state->GetCdeType().empty()) {
        throw std::runtime_error("Failed to broadcast content status cdekey or cdetype is missing");
    }
    cdm::ContentStatusEnum status = state->GetContentStatus();
    // Readers know no "succeeded, incomplete": for them the book is done.
    if (status == cdm::ContentStatusEnum::SUCCEEDED_INCOMPLETE) {
        status = cdm::ContentStatusEnum::SUCCEEDED;
    }
    const std::int64_t total = state->GetTotalBytes();
    std::string text = "contentStatus:" + std::to_string(static_cast<unsigned>(status));
    text += ",id:" + std::to_string(state->GetTransferId());
    text += ",cdeKey:" + state->GetCdeKey();
    text += ",cdeType:" + state->GetCdeType();
    text += ",responseCode:" + std::to_string(state->GetResponseCode());
    text += ",byteTransferred:" + std::to_string(ReportedBytes(state->GetBytesTransferred(), total));
    text += ",totalBytes:" + std::to_string(total);
    text += ",overAllTransferRate:" + std::to_string(state->GetOverallTransferRate());
    text += ",currentTransferRate:" + std::to_string(state->GetCurrentTransferRate());
    text += ",fileTransferDeferredCode:" + std::to_string(static_cast<unsigned>(state->GetDeferredCode()));
    text += ",fileTransferErrorCode:" + std::to_string(static_cast<unsigned>(state->GetErrorCode()));
    const std::string message = state->GetErrorMessage();
    if (!message.empty()) {
        text += ",errorMessage:" + message;
    }
    const std::string body = state->GetResponseBody();
    if (!body.empty()) {
        text += ",errorResponseBody:" + body;
    }
    text += ",serverFailures:" + std::to_string(state->GetServerFailures());
    const std::string server = state->GetErrorServerName();
    if (!server.empty()) {
        text += ",serverError:" + server;
    }
    const std::string reason = state->GetDeleteReason();
    if (!reason.empty()) {
        text += ",deleteReason:" + reason;
    }
    return text;
}

bool DownloadStateNotifier::BroadcastContentStatus(std::shared_ptr<cdm::ContentState> state, bool finished) {
    try {
        const std::string statusText = BuildContentStatusParams(state);
        PagoraUtils::Logger::logInfo("content state params: " + statusText, kTag, __LINE__, kInfo);
        const std::string headerText = HeadersToString(state->GetResponseHeaders());
        PagoraUtils::Logger::logInfo("response_header_param: " + headerText, kTag, __LINE__, kInfo);
        pncdm::DownloadManagerTransportInterface::GetInstance()->SendContentStatusEvent(
            "contentstatusevent", state->GetCdeKey(), state->GetCdeType(), statusText, headerText,
            state->GetClientData(), state->GetFinalBookPath(),
            std::to_string(static_cast<int>(state->GetTransferStatusCode())), finished ? "1" : "0",
            state->GetHasPreferred());
        return true;
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Exception in BroadcastContentStatus: ") + e.what(), kTag,
                                      __LINE__, kError);
    } catch (...) {
        PagoraUtils::Logger::logError("Exception in BroadcastContentStatus: unknown", kTag, __LINE__, kError);
    }
    return false;
}
