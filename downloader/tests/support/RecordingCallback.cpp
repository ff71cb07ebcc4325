#include "RecordingCallback.h"

#include <memory>
#include <stdexcept>

namespace fetchwelltest {

bool RecordingCallback::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (throws_) {
        throw std::runtime_error("manager failed");
    }
    calls_.push_back(line);
    changed_.notify_all();
    return result_;
}

bool RecordingCallback::DownloadContent(pncdm::DownloadPayload payload) {
    std::unique_ptr<pncdm::TodoItem> adopted(payload.GetTodoItem());
    return Record("DownloadContent " + payload.toString());
}

void RecordingCallback::CancelDownload(pncdm::CancelPayload payload) { Record("CancelDownload " + payload.toString()); }

bool RecordingCallback::DownloadAssetOnDemand(pncdm::OnDemandPayload payload) {
    return Record("DownloadAssetOnDemand " + payload.toString());
}

bool RecordingCallback::IsDownloadActive(pncdm::ActiveQueryPayload payload) {
    return Record("IsDownloadActive " + payload.toString());
}

void RecordingCallback::SetResult(bool result) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
}

void RecordingCallback::SetThrows(bool throws) {
    std::lock_guard<std::mutex> lock(mutex_);
    throws_ = throws;
}

std::vector<std::string> RecordingCallback::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool RecordingCallback::WaitForCalls(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

}  // namespace fetchwelltest
