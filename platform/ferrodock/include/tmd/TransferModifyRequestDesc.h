#pragma once

#include <optional>
#include <string>

namespace tmd {

// What one modify asks for. Copied by the constructor, like the enqueue
// description; null texts stay absent and leave that setting unchanged.
class TransferModifyRequestDesc {
public:
    TransferModifyRequestDesc(int transferId, int priority, const char* group, const char* serviceName,
                              const char* reserved5, const char* clientData, int progressInterval);

    int transferId() const { return transferId_; }
    int priority() const { return priority_; }
    const std::optional<std::string>& group() const { return group_; }
    const std::optional<std::string>& serviceName() const { return serviceName_; }
    const std::optional<std::string>& reserved5() const { return reserved5_; }
    const std::optional<std::string>& clientData() const { return clientData_; }
    int progressInterval() const { return progressInterval_; }

private:
    int transferId_;
    int priority_;
    std::optional<std::string> group_;
    std::optional<std::string> serviceName_;
    std::optional<std::string> reserved5_;
    std::optional<std::string> clientData_;
    int progressInterval_;
};

}  // namespace tmd
