// The road of the daemon's reports to their listeners.
#ifndef FTM_REPORTQUEUE_H
#define FTM_REPORTQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ftm/FileTransferListener.h"
#include "ftm/FileTransferStatus.h"

namespace ftm {

// Process-wide: reports wait in one lane per transfer group (a book's
// transfers share one), and a few delivery threads take turns on the lanes
// that have reports. A lane is served by one thread at a time, so the
// reports of a group reach their listeners in the order the daemon sent
// them; a listener that blocks holds up its own group only, while the other
// threads serve the rest. A burst of reports costs queue entries, never more
// than kMaxThreads threads.
// Thread-safe.
class ReportQueue {
public:
    static constexpr std::size_t kMaxThreads = 4;

    // Made on first use from any thread; never destroyed, so the delivery
    // threads may outlive every other object.
    static ReportQueue& Instance();

    // Queues the report in the lane `group` for HandleListenerProgress on a
    // delivery thread and returns at once; never waits for a delivery. A
    // thread is started when a lane waits with no thread free for it and
    // fewer than kMaxThreads run;
    // when it cannot start, the error is logged, the report stays queued and
    // a later call tries again. Throws only std::bad_alloc, with nothing
    // queued.
    void Post(const std::string& group, std::shared_ptr<FileTransferListener> listener,
              std::shared_ptr<FileTransferStatus> status);

    // Run on the poster's thread once each report is queued and its thread
    // woken or started, outside the lock. Only tests set it: a test that
    // holds it until the report is delivered sees what the listener sees
    // when its thread wins the race with the daemon's. Empty resets it.
    void SetAfterPost(std::function<void()> hook);

    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

private:
    ReportQueue() = default;
    void Deliver();

    using Report = std::pair<std::shared_ptr<FileTransferListener>, std::shared_ptr<FileTransferStatus>>;
    std::mutex mutex_;
    std::condition_variable queued_;
    // Only lanes with reports queued or in delivery; a lane is either in
    // ready_ or held by one delivery thread, never both.
    std::map<std::string, std::deque<Report>> lanes_;
    std::deque<std::string> ready_;
    std::size_t threads_ = 0;
    // Threads holding a lane.
    std::size_t busy_ = 0;
    // Shared so that a Post copies it without allocating.
    std::shared_ptr<const std::function<void()>> afterPost_;
};

}  // namespace ftm

#endif  // FTM_REPORTQUEUE_H
