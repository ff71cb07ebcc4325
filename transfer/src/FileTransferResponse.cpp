#include "ftm/FileTransferResponse.h"

#include <utility>

namespace ftm {

FileTransferResponse::FileTransferResponse() = default;
FileTransferResponse::~FileTransferResponse() = default;

int FileTransferResponse::GetFileTransferId() const { return fileTransferId_; }
void FileTransferResponse::SetFileTransferId(const int& id) { fileTransferId_ = id; }

long long FileTransferResponse::GetLastModificationTime() const { return lastModificationTime_; }
void FileTransferResponse::SetLastModificationTime(const long long& time) { lastModificationTime_ = time; }

std::shared_ptr<FileTransferRequest> FileTransferResponse::GetFileTransferRequest() const { return request_; }
void FileTransferResponse::SetFileTransferRequest(std::shared_ptr<FileTransferRequest> request) {
    request_ = std::move(request);
}

std::shared_ptr<FileTransferStatus> FileTransferResponse::GetFileTransferStatus() const { return status_; }

void FileTransferResponse::SetFileTransferStatus(std::shared_ptr<FileTransferStatus> status) {
    // A copy of our own: the reporter may go on using its object.
    status_ = status ? std::make_shared<FileTransferStatus>(status) : nullptr;
}

}  // namespace ftm
