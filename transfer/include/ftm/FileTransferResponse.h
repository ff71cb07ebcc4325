// What the user keeps for one submitted transfer. A plain record, not
// thread-safe: its keeper serialises access to it.
#ifndef FTM_FILETRANSFERRESPONSE_H
#define FTM_FILETRANSFERRESPONSE_H

#include <memory>

#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferStatus.h"

namespace ftm {

class FileTransferResponse {
public:
    // No request, no status; id and time 0.
    FileTransferResponse();
    ~FileTransferResponse();

    int GetFileTransferId() const;
    void SetFileTransferId(const int& id);

    long long GetLastModificationTime() const;
    void SetLastModificationTime(const long long& time);

    // The request itself, shared and not copied.
    std::shared_ptr<FileTransferRequest> GetFileTransferRequest() const;
    void SetFileTransferRequest(std::shared_ptr<FileTransferRequest> request);

    // The last stored status, or empty before the first one. The response
    // keeps a deep copy of what it is given, so later changes to the
    // caller's object never reach it; a null status empties it again.
    std::shared_ptr<FileTransferStatus> GetFileTransferStatus() const;
    void SetFileTransferStatus(std::shared_ptr<FileTransferStatus> status);

private:
    int fileTransferId_ = 0;
    long long lastModificationTime_ = 0;
    std::shared_ptr<FileTransferRequest> request_;
    std::shared_ptr<FileTransferStatus> status_;
};

}  // namespace ftm

#endif  // FTM_FILETRANSFERRESPONSE_H
