#include "ftm/FileTransferStatus.h"

#include <utility>

#include "PackedMap.h"

namespace ftm {

FileTransferStatus::FileTransferStatus() = default;

// Deep, through the accessors: a response must never share state with a
// status that its sender goes on using.
FileTransferStatus::FileTransferStatus(std::shared_ptr<FileTransferStatus> other) {
    if (!other) {
        return;
    }
    SetTransferId(other->GetTransferId());
    SetClientData(other->GetClientData());
    SetErrorMessage(other->GetErrorMessage());
    SetDeleteReason(other->GetDeleteReason());
    SetBytesFileTransferred(other->GetBytesFileTransferred());
    SetOverallFileTransferRate(other->GetOverallFileTransferRate());
    SetTotalLength(other->GetTotalLength());
    SetCurrentFileTransferRate(other->GetCurrentFileTransferRate());
    SetNumberOfServerFailures(other->GetNumberOfServerFailures());
    SetFileTransferStatusCode(other->GetFileTransferStatusCode());
    SetFileTransferErrorCode(other->GetFileTransferErrorCode());
    SetFileTransferDeferredCode(other->GetFileTransferDeferredCode());
    SetFileTransferResponseHeaders(other->GetFileTransferResponseHeaders());
    SetFileTransferResponseBody(other->GetFileTransferResponseBody());
    SetFileTransferResponseCode(other->GetFileTransferResponseCode());
    SetErrorServerName(other->GetErrorServerName());
}

FileTransferStatus::~FileTransferStatus() = default;

int FileTransferStatus::GetTransferId() const { return transferId_; }
void FileTransferStatus::SetTransferId(int value) { transferId_ = value; }

std::string FileTransferStatus::GetClientData() const { return clientData_; }
void FileTransferStatus::SetClientData(std::string value) { clientData_ = std::move(value); }

std::string FileTransferStatus::GetErrorMessage() const { return errorMessage_; }
void FileTransferStatus::SetErrorMessage(std::string value) { errorMessage_ = std::move(value); }

std::string FileTransferStatus::GetDeleteReason() const { return deleteReason_; }
void FileTransferStatus::SetDeleteReason(std::string value) { deleteReason_ = std::move(value); }

long long FileTransferStatus::GetBytesFileTransferred() const { return bytesTransferred_; }
void FileTransferStatus::SetBytesFileTransferred(long long value) { bytesTransferred_ = value; }

long long FileTransferStatus::GetOverallFileTransferRate() const { return overallTransferRate_; }
void FileTransferStatus::SetOverallFileTransferRate(long long value) { overallTransferRate_ = value; }

long long FileTransferStatus::GetTotalLength() const { return totalLength_; }
void FileTransferStatus::SetTotalLength(long long value) { totalLength_ = value; }

long long FileTransferStatus::GetCurrentFileTransferRate() const { return currentTransferRate_; }
void FileTransferStatus::SetCurrentFileTransferRate(long long value) { currentTransferRate_ = value; }

int FileTransferStatus::GetNumberOfServerFailures() const { return numberOfServerFailures_; }
void FileTransferStatus::SetNumberOfServerFailures(int value) { numberOfServerFailures_ = value; }

FileTransferStatusCodeEnum FileTransferStatus::GetFileTransferStatusCode() const { return statusCode_; }
void FileTransferStatus::SetFileTransferStatusCode(FileTransferStatusCodeEnum value) { statusCode_ = value; }

FileTransferErrorCodeEnum FileTransferStatus::GetFileTransferErrorCode() const { return errorCode_; }
void FileTransferStatus::SetFileTransferErrorCode(FileTransferErrorCodeEnum value) { errorCode_ = value; }

FileTransferDeferredCodeEnum FileTransferStatus::GetFileTransferDeferredCode() const { return deferredCode_; }
void FileTransferStatus::SetFileTransferDeferredCode(FileTransferDeferredCodeEnum value) { deferredCode_ = value; }

std::map<std::string, std::string> FileTransferStatus::GetFileTransferResponseHeaders() const {
    return UnpackMap(responseHeaders_);
}
void FileTransferStatus::SetFileTransferResponseHeaders(std::map<std::string, std::string> value) {
    responseHeaders_ = PackMap(value);
}

std::string FileTransferStatus::GetFileTransferResponseBody() const { return responseBody_; }
void FileTransferStatus::SetFileTransferResponseBody(std::string value) { responseBody_ = std::move(value); }

int FileTransferStatus::GetFileTransferResponseCode() const { return responseCode_; }
void FileTransferStatus::SetFileTransferResponseCode(int value) { responseCode_ = value; }

std::string FileTransferStatus::GetErrorServerName() const { return errorServerName_; }
void FileTransferStatus::SetErrorServerName(std::string value) { errorServerName_ = std::move(value); }

}  // namespace ftm
