#include "ReportQueue.h"

#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "ftm/FileTransferManager.h"

namespace ftm {

ReportQueue& ReportQueue::Instance() {
    static ReportQueue* const instance = new ReportQueue();
    return *instance;
}

void ReportQueue::Post(const std::string& group, std::shared_ptr<FileTransferListener> listener,
                       std::shared_ptr<FileTransferStatus> status) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto lane = lanes_.find(group);
    const bool fresh = lane == lanes_.end();
    if (fresh) {
        lane = lanes_.emplace(group, std::deque<Report>()).first;
    }
    try {
        lane->second.emplace_back(std::move(listener), std::move(status));
        if (fresh) {
            ready_.push_back(group);
        }
    } catch (...) {
        // No empty lane is left behind: a delivery thread takes a lane's
        // first report without looking.
        if (fresh) {
            lanes_.erase(lane);
        }
        throw;
    }
    // Threads not holding a lane are waiting or about to: they take the
    // ready lanes, and only lanes beyond them need a thread of their own.
    const std::size_t free = threads_ - busy_;
    if (free > 0) {
        queued_.notify_one();
    }
    if (ready_.size() > free && threads_ < kMaxThreads) {
        // A report that cannot be delivered now waits for the next attempt: a
        // lost final report would leave its transfer, and its book, unfinished.
        try {
            std::thread(&ReportQueue::Deliver, this).detach();
            ++threads_;
        } catch (const std::system_error& e) {
            PagoraUtils::Logger::logError(std::string("Cannot start a delivery thread: ") + e.what(),
                                          "TMD_TRANSFER_LISTENER", __LINE__, 10);
        }
    }
    const auto after = afterPost_;
    lock.unlock();
    if (after) {
        (*after)();
    }
}

void ReportQueue::SetAfterPost(std::function<void()> hook) {
    auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    afterPost_ = std::move(shared);
}

void ReportQueue::Deliver() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string group;
    bool holding = false;
    for (;;) {
        if (!holding) {
            queued_.wait(lock, [this] { return !ready_.empty(); });
            group = std::move(ready_.front());
            ready_.pop_front();
            ++busy_;
        }
        auto lane = lanes_.find(group);
        Report report = std::move(lane->second.front());
        lane->second.pop_front();
        lock.unlock();
        // Catches what the listener throws; the report is let go of before
        // the next wait, so nothing here keeps a listener alive.
        HandleListenerProgress(std::move(report.first), std::move(report.second));
        report = Report();
        lock.lock();
        lane = lanes_.find(group);
        holding = false;
        if (lane->second.empty()) {
            lanes_.erase(lane);
        } else {
            // Behind the other lanes, so that a busy group does not starve
            // them; without room for that, this thread keeps the lane.
            try {
                ready_.push_back(group);
            } catch (const std::bad_alloc&) {
                holding = true;
            }
        }
        if (!holding) {
            --busy_;
        }
    }
}

}  // namespace ftm
