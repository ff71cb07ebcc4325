// The one road of the daemon's reports to their listeners.
#ifndef FTM_REPORTQUEUE_H
#define FTM_REPORTQUEUE_H

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "ftm/FileTransferListener.h"
#include "ftm/FileTransferStatus.h"

namespace ftm {

// Process-wide: every report goes through one queue that one delivery thread
// drains, so a burst of reports costs queue entries, not threads, and the
// reports of a transfer reach its listener in the order the daemon sent them.
// Thread-safe.
class ReportQueue {
public:
    // Made on first use from any thread; never destroyed, so the delivery
    // thread may outlive every other object.
    static ReportQueue& Instance();

    // Queues the report for HandleListenerProgress on the delivery thread and
    // returns at once; never waits for a delivery. The delivery thread starts
    // with the first report; when it cannot start, the error is logged, the
    // report stays queued and the next call tries again. Throws only
    // std::bad_alloc, with nothing queued.
    void Post(std::shared_ptr<FileTransferListener> listener, std::shared_ptr<FileTransferStatus> status);

    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

private:
    ReportQueue() = default;
    void Deliver();

    using Report = std::pair<std::shared_ptr<FileTransferListener>, std::shared_ptr<FileTransferStatus>>;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Report> reports_;
    bool running_ = false;
};

}  // namespace ftm

#endif  // FTM_REPORTQUEUE_H
