#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <string>

namespace tmd {

class TransferListener;

// What one enqueue asks for. Every argument is copied by the constructor, so
// the caller may free its texts and its header table right after; null texts
// stay absent (not empty). Not thread-safe to change, safe to read from any
// thread.
class TransferRequestDescImpl {
public:
    TransferRequestDescImpl(const char* url, const char* authMethod, const char* method, const char* path,
                            const char* reserved5, int priority, const char* group, GHashTable* headers,
                            const char* serviceName, const char* reserved10, const char* dedupKey,
                            const char* clientData, const char* reserved13, int progressInterval,
                            int authMethodNumber, const char* requestType, TransferListener* listener,
                            bool reserved18);

    const std::optional<std::string>& url() const { return url_; }
    const std::optional<std::string>& authMethod() const { return authMethod_; }
    const std::optional<std::string>& method() const { return method_; }
    const std::optional<std::string>& path() const { return path_; }
    const std::optional<std::string>& reserved5() const { return reserved5_; }
    int priority() const { return priority_; }
    const std::optional<std::string>& group() const { return group_; }
    // Absent when the caller passed no table; names are unique, as in the table.
    const std::optional<std::map<std::string, std::string>>& headers() const { return headers_; }
    const std::optional<std::string>& serviceName() const { return serviceName_; }
    const std::optional<std::string>& reserved10() const { return reserved10_; }
    const std::optional<std::string>& dedupKey() const { return dedupKey_; }
    const std::optional<std::string>& clientData() const { return clientData_; }
    const std::optional<std::string>& reserved13() const { return reserved13_; }
    // Milliseconds between two reports of bytes flowing.
    int progressInterval() const { return progressInterval_; }
    int authMethodNumber() const { return authMethodNumber_; }
    const std::optional<std::string>& requestType() const { return requestType_; }
    TransferListener* listener() const { return listener_; }
    bool reserved18() const { return reserved18_; }

private:
    std::optional<std::string> url_;
    std::optional<std::string> authMethod_;
    std::optional<std::string> method_;
    std::optional<std::string> path_;
    std::optional<std::string> reserved5_;
    int priority_;
    std::optional<std::string> group_;
    std::optional<std::map<std::string, std::string>> headers_;
    std::optional<std::string> serviceName_;
    std::optional<std::string> reserved10_;
    std::optional<std::string> dedupKey_;
    std::optional<std::string> clientData_;
    std::optional<std::string> reserved13_;
    int progressInterval_;
    int authMethodNumber_;
    std::optional<std::string> requestType_;
    TransferListener* listener_;
    bool reserved18_;
};

}  // namespace tmd
