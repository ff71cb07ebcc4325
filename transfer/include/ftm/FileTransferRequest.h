// One file transfer as its user asks for it. A plain record, not
// thread-safe: its creator fills it in before handing it to the transfer
// manager and afterwards changes at most its priority (before a modify).
#ifndef FTM_FILETRANSFERREQUEST_H
#define FTM_FILETRANSFERREQUEST_H

#include <map>
#include <memory>
#include <string>

#include "ftm/FileTransferEnums.h"
#include "ftm/FileTransferListener.h"

namespace ftm {

class FileTransferRequest {
public:
    // Texts and maps empty, no listener; numbers, enumerations and flags 0.
    FileTransferRequest();
    ~FileTransferRequest();

    // Setters copy their argument; getters return copies.

    // Identifies the asset download; the daemon's de-duplication key. Must
    // not be empty.
    std::string GetDedupKey() const;
    void SetDedupKey(const std::string& key);

    std::string GetGroup() const;
    void SetGroup(const std::string& group);

    // Source URL. Must not be empty.
    std::string GetUrl() const;
    void SetUrl(const std::string& url);

    std::string GetOptimalUrl() const;
    void SetOptimalUrl(const std::string& url);

    long long GetOptimalUrlExpiry() const;
    void SetOptimalUrlExpiry(const long long& expiry);

    std::string GetFallbackUrl() const;
    void SetFallbackUrl(const std::string& url);

    // HTTP request headers, name to value.
    std::map<std::string, std::string> GetHeaders() const;
    void SetHeaders(const std::map<std::string, std::string>& headers);

    // The user's own data; comes back in every status as object text.
    std::map<std::string, std::string> GetClientData() const;
    void SetClientData(const std::map<std::string, std::string>& clientData);

    FileTransferTransportEnum GetExcludedTransports() const;
    void SetExcludedTransports(const FileTransferTransportEnum& transport);

    AuthMethodEnum GetAuthMethod() const;
    void SetAuthMethod(const AuthMethodEnum& method);

    int GetPriority() const;
    void SetPriority(const int& priority);

    // Report interval handed to the daemon. Must be greater than 0.
    int GetProgressInterval() const;
    void SetProgressInterval(const int& interval);

    std::string GetCustomerId() const;
    void SetCustomerId(const std::string& customerId);

    // Receives every status of the transfer; shared, not copied.
    std::shared_ptr<FileTransferListener> GetListener() const;
    void SetListener(std::shared_ptr<FileTransferListener> listener);

    FileTransferRequestTypeEnum GetRequestType() const;
    void SetRequestType(const FileTransferRequestTypeEnum& type);

    // Destination file. Must not be empty.
    std::string GetPath() const;
    void SetPath(const std::string& path);

    bool IsProgressive() const;
    void SetIsProgressive(const bool& progressive);

    bool IsPersisted() const;
    void SetIsPersisted(const bool& persisted);

private:
    std::string dedupKey_;
    std::string group_;
    std::string url_;
    std::string optimalUrl_;
    long long optimalUrlExpiry_ = 0;
    std::string fallbackUrl_;
    // Packed (src/PackedMap.h): a book keeps a request per asset for its
    // whole download.
    std::string headers_;
    std::string clientData_;
    FileTransferTransportEnum excludedTransports_ = FILE_TRANSFER_TRANSPORT_ANY;
    AuthMethodEnum authMethod_ = AUTH_METHOD_TOKEN;
    int priority_ = 0;
    int progressInterval_ = 0;
    std::string customerId_;
    std::shared_ptr<FileTransferListener> listener_;
    FileTransferRequestTypeEnum requestType_ = FILE_TRANSFER_REQUEST_DOWNLOAD;
    std::string path_;
    bool isProgressive_ = false;
    bool isPersisted_ = false;
};

}  // namespace ftm

#endif  // FTM_FILETRANSFERREQUEST_H
