#include "pncdm/TodoReportSender.h"

#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "pncdm/DownloadManagerTransportInterface.h"

namespace pncdm {

namespace {
const char* const kTag = "TodoReportSender";
constexpr int kError = 10;
}  // namespace

TodoReportSender& TodoReportSender::Instance() {
    static TodoReportSender* const instance = new TodoReportSender();
    return *instance;
}

void TodoReportSender::Post(std::shared_ptr<const TodoItem> item, const std::string& description, int status) {
    if (!item) {
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Report{std::move(item), description, status});
        if (running_) {
            return;
        }
        // A report that cannot leave now waits for the next one: dropping it
        // would leave the todo service believing the book still downloads.
        try {
            std::thread(&TodoReportSender::Run, this).detach();
            running_ = true;
        } catch (const std::system_error& e) {
            PagoraUtils::Logger::logError(std::string("Cannot start the todo report sender: ") + e.what(), kTag,
                                          __LINE__, kError);
        }
    } catch (const std::bad_alloc&) {
        PagoraUtils::Logger::logError("Todo report dropped: out of memory", kTag, __LINE__, kError);
    }
}

void TodoReportSender::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty()) {
        Report report = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            DownloadManagerTransportInterface::GetInstance()->ReportTodoStatus(*report.item, report.description,
                                                                              report.status);
        } catch (const std::exception& e) {
            PagoraUtils::Logger::logError(std::string("Todo report not sent: ") + e.what(), kTag, __LINE__, kError);
        } catch (...) {
            PagoraUtils::Logger::logError("Todo report not sent", kTag, __LINE__, kError);
        }
        // Let go of the item before the next wait.
        report = Report();
        lock.lock();
    }
    // Under the lock with the queue seen empty: a Post after this starts a
    // new thread.
    running_ = false;
}

}  // namespace pncdm
