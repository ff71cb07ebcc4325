#include "ReportQueue.h"

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "PagoraUtils/Logger.h"
#include "ftm/FileTransferManager.h"

namespace ftm {

ReportQueue& ReportQueue::Instance() {
    static ReportQueue* const instance = new ReportQueue();
    return *instance;
}

void ReportQueue::Post(std::shared_ptr<FileTransferListener> listener, std::shared_ptr<FileTransferStatus> status) {
    std::unique_lock<std::mutex> lock(mutex_);
    reports_.emplace_back(std::move(listener), std::move(status));
    if (running_) {
        lock.unlock();
        queued_.notify_one();
        return;
    }
    // A report that cannot be delivered now waits for the next attempt: a
    // lost final report would leave its transfer, and its book, unfinished.
    try {
        std::thread(&ReportQueue::Deliver, this).detach();
        running_ = true;
    } catch (const std::system_error& e) {
        PagoraUtils::Logger::logError(std::string("Cannot start the delivery thread: ") + e.what(),
                                      "TMD_TRANSFER_LISTENER", __LINE__, 10);
    }
}

void ReportQueue::Deliver() {
    for (;;) {
        Report report;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return !reports_.empty(); });
            report = std::move(reports_.front());
            reports_.pop_front();
        }
        // Catches what the listener throws; the report is let go of before
        // the next wait, so nothing here keeps a listener alive.
        HandleListenerProgress(std::move(report.first), std::move(report.second));
    }
}

}  // namespace ftm
