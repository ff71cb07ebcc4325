#include "ftm/FileTransferRequest.h"

#include <utility>

#include "PackedMap.h"

namespace ftm {

FileTransferRequest::FileTransferRequest() = default;
FileTransferRequest::~FileTransferRequest() = default;

std::string FileTransferRequest::GetDedupKey() const { return dedupKey_; }
void FileTransferRequest::SetDedupKey(const std::string& value) { dedupKey_ = value; }

std::string FileTransferRequest::GetGroup() const { return group_; }
void FileTransferRequest::SetGroup(const std::string& value) { group_ = value; }

std::string FileTransferRequest::GetUrl() const { return url_; }
void FileTransferRequest::SetUrl(const std::string& value) { url_ = value; }

std::string FileTransferRequest::GetOptimalUrl() const { return optimalUrl_; }
void FileTransferRequest::SetOptimalUrl(const std::string& value) { optimalUrl_ = value; }

long long FileTransferRequest::GetOptimalUrlExpiry() const { return optimalUrlExpiry_; }
void FileTransferRequest::SetOptimalUrlExpiry(const long long& value) { optimalUrlExpiry_ = value; }

std::string FileTransferRequest::GetFallbackUrl() const { return fallbackUrl_; }
void FileTransferRequest::SetFallbackUrl(const std::string& value) { fallbackUrl_ = value; }

std::map<std::string, std::string> FileTransferRequest::GetHeaders() const { return UnpackMap(headers_); }
void FileTransferRequest::SetHeaders(const std::map<std::string, std::string>& value) { headers_ = PackMap(value); }

std::map<std::string, std::string> FileTransferRequest::GetClientData() const { return UnpackMap(clientData_); }
void FileTransferRequest::SetClientData(const std::map<std::string, std::string>& value) {
    clientData_ = PackMap(value);
}

FileTransferTransportEnum FileTransferRequest::GetExcludedTransports() const { return excludedTransports_; }
void FileTransferRequest::SetExcludedTransports(const FileTransferTransportEnum& value) { excludedTransports_ = value; }

AuthMethodEnum FileTransferRequest::GetAuthMethod() const { return authMethod_; }
void FileTransferRequest::SetAuthMethod(const AuthMethodEnum& value) { authMethod_ = value; }

int FileTransferRequest::GetPriority() const { return priority_; }
void FileTransferRequest::SetPriority(const int& value) { priority_ = value; }

int FileTransferRequest::GetProgressInterval() const { return progressInterval_; }
void FileTransferRequest::SetProgressInterval(const int& value) { progressInterval_ = value; }

std::string FileTransferRequest::GetCustomerId() const { return customerId_; }
void FileTransferRequest::SetCustomerId(const std::string& value) { customerId_ = value; }

std::shared_ptr<FileTransferListener> FileTransferRequest::GetListener() const { return listener_; }
void FileTransferRequest::SetListener(std::shared_ptr<FileTransferListener> value) { listener_ = std::move(value); }

FileTransferRequestTypeEnum FileTransferRequest::GetRequestType() const { return requestType_; }
void FileTransferRequest::SetRequestType(const FileTransferRequestTypeEnum& value) { requestType_ = value; }

std::string FileTransferRequest::GetPath() const { return path_; }
void FileTransferRequest::SetPath(const std::string& value) { path_ = value; }

bool FileTransferRequest::IsProgressive() const { return isProgressive_; }
void FileTransferRequest::SetIsProgressive(const bool& value) { isProgressive_ = value; }

bool FileTransferRequest::IsPersisted() const { return isPersisted_; }
void FileTransferRequest::SetIsPersisted(const bool& value) { isPersisted_ = value; }

}  // namespace ftm
