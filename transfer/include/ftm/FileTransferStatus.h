// One status report of a file transfer. A plain record, not thread-safe:
// each report is a new object that its receiver owns.
#ifndef FTM_FILETRANSFERSTATUS_H
#define FTM_FILETRANSFERSTATUS_H

#include <map>
#include <memory>
#include <string>

#include "ftm/FileTransferEnums.h"

namespace ftm {

class FileTransferStatus {
public:
    // Texts and the header map empty; numbers and codes 0.
    FileTransferStatus();
    // A deep copy of every field of `other`, read through its getters. A null
    // `other` gives the same record as the default constructor.
    explicit FileTransferStatus(std::shared_ptr<FileTransferStatus> other);
    ~FileTransferStatus();

    FileTransferStatus(const FileTransferStatus&) = default;
    FileTransferStatus& operator=(const FileTransferStatus&) = delete;

    int GetTransferId() const;
    void SetTransferId(int id);

    // The request's client data as object text.
    std::string GetClientData() const;
    void SetClientData(std::string clientData);

    // Set only by this library, on its own failures.
    std::string GetErrorMessage() const;
    void SetErrorMessage(std::string message);

    std::string GetDeleteReason() const;
    void SetDeleteReason(std::string reason);

    long long GetBytesFileTransferred() const;
    void SetBytesFileTransferred(long long bytes);

    long long GetOverallFileTransferRate() const;
    void SetOverallFileTransferRate(long long rate);

    long long GetTotalLength() const;
    void SetTotalLength(long long length);

    long long GetCurrentFileTransferRate() const;
    void SetCurrentFileTransferRate(long long rate);

    int GetNumberOfServerFailures() const;
    void SetNumberOfServerFailures(int failures);

    FileTransferStatusCodeEnum GetFileTransferStatusCode() const;
    void SetFileTransferStatusCode(FileTransferStatusCodeEnum code);

    FileTransferErrorCodeEnum GetFileTransferErrorCode() const;
    void SetFileTransferErrorCode(FileTransferErrorCodeEnum code);

    FileTransferDeferredCodeEnum GetFileTransferDeferredCode() const;
    void SetFileTransferDeferredCode(FileTransferDeferredCodeEnum code);

    // HTTP response headers; the getter returns a copy, the setter copies.
    std::map<std::string, std::string> GetFileTransferResponseHeaders() const;
    void SetFileTransferResponseHeaders(std::map<std::string, std::string> headers);

    std::string GetFileTransferResponseBody() const;
    void SetFileTransferResponseBody(std::string body);

    // HTTP status code of the response.
    int GetFileTransferResponseCode() const;
    void SetFileTransferResponseCode(int code);

    std::string GetErrorServerName() const;
    void SetErrorServerName(std::string name);

private:
    int transferId_ = 0;
    std::string clientData_;
    std::string errorMessage_;
    std::string deleteReason_;
    long long bytesTransferred_ = 0;
    long long overallTransferRate_ = 0;
    long long totalLength_ = 0;
    long long currentTransferRate_ = 0;
    int numberOfServerFailures_ = 0;
    FileTransferStatusCodeEnum statusCode_ = FILE_TRANSFER_STATUS_ENDED;
    FileTransferErrorCodeEnum errorCode_ = FILE_TRANSFER_ERROR_NONE;
    FileTransferDeferredCodeEnum deferredCode_ = FILE_TRANSFER_NOT_DEFERRED;
    // Packed, as a request's maps are: a response keeps its last status.
    std::string responseHeaders_;
    std::string responseBody_;
    int responseCode_ = 0;
    std::string errorServerName_;
};

}  // namespace ftm

#endif  // FTM_FILETRANSFERSTATUS_H
