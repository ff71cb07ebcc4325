// A download manager for the bus service's tests: records each call as one
// line of text, answers with the results set on it, or throws. Safe to call
// from the bus client's dispatch thread while a test thread waits.
#ifndef FETCHWELL_TESTS_RECORDINGCALLBACK_H
#define FETCHWELL_TESTS_RECORDINGCALLBACK_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "pncdm/DownloadManagerCallback.h"

namespace fetchwelltest {

class RecordingCallback : public pncdm::DownloadManagerCallback {
public:
    // Lines: "DownloadContent <payload text>", "CancelDownload <text>",
    // "DownloadAssetOnDemand <text>", "IsDownloadActive <text>". A todo item
    // that arrives is deleted once recorded, as the manager would adopt it.
    bool DownloadContent(pncdm::DownloadPayload payload) override;
    void CancelDownload(pncdm::CancelPayload payload) override;
    bool DownloadAssetOnDemand(pncdm::OnDemandPayload payload) override;
    bool IsDownloadActive(pncdm::ActiveQueryPayload payload) override;

    // The answer of every operation that returns one (true at first).
    void SetResult(bool result);
    // When set, every operation throws std::runtime_error instead.
    void SetThrows(bool throws);

    std::vector<std::string> Calls() const;
    // Waits until at least `count` calls were made; false after `timeout`.
    bool WaitForCalls(std::size_t count, std::chrono::milliseconds timeout) const;

    virtual ~RecordingCallback() = default;

private:
    bool Record(const std::string& line);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    bool result_ = true;
    bool throws_ = false;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_RECORDINGCALLBACK_H
