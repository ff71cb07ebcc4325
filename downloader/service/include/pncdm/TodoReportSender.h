// Where the completion reports to the todo service wait for the bus. A
// report is a synchronous set on the todo service, which a stalled peer
// answers only at the bus's call time-out; sent by the thread that ends or
// cancels a book, it would hold that thread's locks (the request lock, the
// dispatch lock every book shares) for as long. Queued here, it leaves from
// a sender thread of its own, so a book's end, a cancel and every other
// request go on while the todo service is slow.
//
// Thread-safe: one process-wide instance; Post may be called from any
// thread, also with the download manager's or the dispatch's locks held.
#ifndef PNCDM_TODOREPORTSENDER_H
#define PNCDM_TODOREPORTSENDER_H

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "pncdm/TodoItem.h"

namespace pncdm {

class TodoReportSender {
public:
    // Made on first use from any thread; never destroyed, so that the sender
    // thread may outlive every other object.
    static TodoReportSender& Instance();

    // Queues the report of `item` and returns without waiting on the bus.
    // Reports leave one at a time in the order they were queued, each
    // through DownloadManagerTransportInterface::ReportTodoStatus, whose wait
    // the bus bounds. The sender thread is started when a report waits and
    // none runs; when it cannot start, the error is logged, the report stays
    // queued and the next Post tries again. A null item queues nothing.
    // Never throws: a report that cannot be queued is logged and dropped.
    void Post(std::shared_ptr<const TodoItem> item, const std::string& description, int status);

    TodoReportSender(const TodoReportSender&) = delete;
    TodoReportSender& operator=(const TodoReportSender&) = delete;

private:
    TodoReportSender() = default;
    void Run();

    struct Report {
        std::shared_ptr<const TodoItem> item;
        std::string description;
        int status;
    };

    std::mutex mutex_;
    std::deque<Report> queue_;
    // Whether the sender thread runs; it ends once the queue is empty.
    bool running_ = false;
};

}  // namespace pncdm

#endif  // PNCDM_TODOREPORTSENDER_H
