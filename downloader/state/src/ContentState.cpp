#include "cdm/ContentState.h"

namespace cdm {

ContentState::ContentState() = default;

bool ContentState::IsTerminal() const {
    return IsFinalContentStatus(GetContentStatus());
}

void ContentState::UpdateFromTransferStatus(const std::shared_ptr<ftm::FileTransferStatus>& status) {
    if (!status) {
        return;
    }
    // Read the report before taking the lock: the status is the caller's.
    const auto headers = status->GetFileTransferResponseHeaders();
    std::lock_guard<std::mutex> lock(mutex_);
    transferId_ = status->GetTransferId();
    // The record keeps 16 bits of the HTTP code, as its peers read it.
    responseCode_ = static_cast<std::int16_t>(status->GetFileTransferResponseCode());
    responseHeaders_ = headers;
    overallTransferRate_ = status->GetOverallFileTransferRate();
    currentTransferRate_ = status->GetCurrentFileTransferRate();
    deferredCode_ = status->GetFileTransferDeferredCode();
    errorCode_ = status->GetFileTransferErrorCode();
    errorMessage_ = status->GetErrorMessage();
    responseBody_ = status->GetFileTransferResponseBody();
    clientData_ = status->GetClientData();
    serverFailures_ = status->GetNumberOfServerFailures();
    errorServerName_ = status->GetErrorServerName();
    deleteReason_ = status->GetDeleteReason();
    transferStatusCode_ = status->GetFileTransferStatusCode();
}

std::int32_t ContentState::GetTransferId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transferId_;
}

void ContentState::SetTransferId(const std::int32_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    transferId_ = value;
}

std::string ContentState::GetCdeKey() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cdeKey_;
}

void ContentState::SetCdeKey(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    cdeKey_ = value;
}

std::string ContentState::GetCdeType() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cdeType_;
}

void ContentState::SetCdeType(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    cdeType_ = value;
}

ContentStatusEnum ContentState::GetContentStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contentStatus_;
}

void ContentState::SetContentStatus(const ContentStatusEnum& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    contentStatus_ = value;
}

std::int16_t ContentState::GetResponseCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return responseCode_;
}

void ContentState::SetResponseCode(const std::int16_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    responseCode_ = value;
}

std::map<std::string, std::string> ContentState::GetResponseHeaders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return responseHeaders_;
}

void ContentState::SetResponseHeaders(const std::map<std::string, std::string>& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    responseHeaders_ = value;
}

std::int64_t ContentState::GetBytesTransferred() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesTransferred_;
}

void ContentState::SetBytesTransferred(const std::int64_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesTransferred_ = value;
}

std::int64_t ContentState::GetTotalBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalBytes_;
}

void ContentState::SetTotalBytes(const std::int64_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    totalBytes_ = value;
}

std::int64_t ContentState::GetCurrentTransferRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentTransferRate_;
}

void ContentState::SetCurrentTransferRate(const std::int64_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentTransferRate_ = value;
}

std::int64_t ContentState::GetOverallTransferRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return overallTransferRate_;
}

void ContentState::SetOverallTransferRate(const std::int64_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    overallTransferRate_ = value;
}

ftm::FileTransferDeferredCodeEnum ContentState::GetDeferredCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deferredCode_;
}

void ContentState::SetDeferredCode(const ftm::FileTransferDeferredCodeEnum& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    deferredCode_ = value;
}

ftm::FileTransferErrorCodeEnum ContentState::GetErrorCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorCode_;
}

void ContentState::SetErrorCode(const ftm::FileTransferErrorCodeEnum& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorCode_ = value;
}

std::string ContentState::GetErrorMessage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorMessage_;
}

void ContentState::SetErrorMessage(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorMessage_ = value;
}

std::string ContentState::GetResponseBody() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return responseBody_;
}

void ContentState::SetResponseBody(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    responseBody_ = value;
}

std::string ContentState::GetClientData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientData_;
}

void ContentState::SetClientData(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    clientData_ = value;
}

std::int32_t ContentState::GetServerFailures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverFailures_;
}

void ContentState::SetServerFailures(const std::int32_t& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    serverFailures_ = value;
}

std::string ContentState::GetErrorServerName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorServerName_;
}

void ContentState::SetErrorServerName(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorServerName_ = value;
}

std::string ContentState::GetDeleteReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleteReason_;
}

void ContentState::SetDeleteReason(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    deleteReason_ = value;
}

std::string ContentState::GetFinalBookPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finalBookPath_;
}

void ContentState::SetFinalBookPath(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    finalBookPath_ = value;
}

ftm::FileTransferStatusCodeEnum ContentState::GetTransferStatusCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transferStatusCode_;
}

void ContentState::SetTransferStatusCode(const ftm::FileTransferStatusCodeEnum& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    transferStatusCode_ = value;
}

bool ContentState::GetHasPreferred() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hasPreferred_;
}

void ContentState::SetHasPreferred(const bool& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasPreferred_ = value;
}

}  // namespace cdm
