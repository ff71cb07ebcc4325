// The status record of one book download: the book's overall content
// status, its byte totals, the last transfer status folded into it and the
// book's final path once the finalisation has placed the book.
// Thread-safe: every getter and setter takes the record's own lock, so the
// dispatch may read it while a report, a cancel or the worker writes it.
// Getters return copies.
#ifndef CDM_CONTENTSTATE_H
#define CDM_CONTENTSTATE_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cdm/ContentStatusEnum.h"
#include "ftm/FileTransferEnums.h"
#include "ftm/FileTransferStatus.h"

namespace cdm {

class ContentState {
public:
    // Status DOWNLOADING, has-preferred true, everything else 0 or empty.
    ContentState();

    // True exactly for SUCCEEDED, CANCEL, ERROR, ERROR_OPENABLE and
    // ERROR_SUCCEEDED_INCOMPLETE.
    bool IsTerminal() const;

    // Copies the transfer fields of `status` (the header map replaced, never
    // merged). Leaves the keys, the content status, both byte counts, the
    // final book path and the has-preferred flag alone. A null status
    // changes nothing.
    void UpdateFromTransferStatus(const std::shared_ptr<ftm::FileTransferStatus>& status);

    std::int32_t GetTransferId() const;
    void SetTransferId(const std::int32_t& id);
    std::string GetCdeKey() const;
    void SetCdeKey(const std::string& cdeKey);
    std::string GetCdeType() const;
    void SetCdeType(const std::string& cdeType);
    ContentStatusEnum GetContentStatus() const;
    void SetContentStatus(const ContentStatusEnum& status);
    std::int16_t GetResponseCode() const;
    void SetResponseCode(const std::int16_t& code);
    std::map<std::string, std::string> GetResponseHeaders() const;
    void SetResponseHeaders(const std::map<std::string, std::string>& headers);
    std::int64_t GetBytesTransferred() const;
    void SetBytesTransferred(const std::int64_t& bytes);
    std::int64_t GetTotalBytes() const;
    void SetTotalBytes(const std::int64_t& bytes);
    std::int64_t GetCurrentTransferRate() const;
    void SetCurrentTransferRate(const std::int64_t& rate);
    std::int64_t GetOverallTransferRate() const;
    void SetOverallTransferRate(const std::int64_t& rate);
    ftm::FileTransferDeferredCodeEnum GetDeferredCode() const;
    void SetDeferredCode(const ftm::FileTransferDeferredCodeEnum& code);
    ftm::FileTransferErrorCodeEnum GetErrorCode() const;
    void SetErrorCode(const ftm::FileTransferErrorCodeEnum& code);
    std::string GetErrorMessage() const;
    void SetErrorMessage(const std::string& message);
    std::string GetResponseBody() const;
    void SetResponseBody(const std::string& body);
    std::string GetClientData() const;
    void SetClientData(const std::string& clientData);
    std::int32_t GetServerFailures() const;
    void SetServerFailures(const std::int32_t& failures);
    std::string GetErrorServerName() const;
    void SetErrorServerName(const std::string& name);
    std::string GetDeleteReason() const;
    void SetDeleteReason(const std::string& reason);
    std::string GetFinalBookPath() const;
    void SetFinalBookPath(const std::string& path);
    ftm::FileTransferStatusCodeEnum GetTransferStatusCode() const;
    void SetTransferStatusCode(const ftm::FileTransferStatusCodeEnum& code);
    bool GetHasPreferred() const;
    void SetHasPreferred(const bool& hasPreferred);

private:
    mutable std::mutex mutex_;
    std::int32_t transferId_ = 0;
    std::string cdeKey_;
    std::string cdeType_;
    ContentStatusEnum contentStatus_ = ContentStatusEnum::DOWNLOADING;
    std::int16_t responseCode_ = 0;
    std::map<std::string, std::string> responseHeaders_;
    std::int64_t bytesTransferred_ = 0;
    std::int64_t totalBytes_ = 0;
    std::int64_t currentTransferRate_ = 0;
    std::int64_t overallTransferRate_ = 0;
    ftm::FileTransferDeferredCodeEnum deferredCode_ = ftm::FILE_TRANSFER_NOT_DEFERRED;
    ftm::FileTransferErrorCodeEnum errorCode_ = ftm::FILE_TRANSFER_ERROR_NONE;
    std::string errorMessage_;
    std::string responseBody_;
    std::string clientData_;
    std::int32_t serverFailures_ = 0;
    std::string errorServerName_;
    std::string deleteReason_;
    std::string finalBookPath_;
    ftm::FileTransferStatusCodeEnum transferStatusCode_ = ftm::FILE_TRANSFER_STATUS_ENDED;
    bool hasPreferred_ = true;
};

}  // namespace cdm

#endif  // CDM_CONTENTSTATE_H
