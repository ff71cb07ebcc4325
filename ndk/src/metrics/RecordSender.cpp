#include "RecordSender.h"

#include "pagora/network/HttpClient.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace pagora {
namespace tallyport {

RecordSender::RecordSender(std::shared_ptr<network::HttpClient> http, std::string header, std::size_t capacity,
                           std::chrono::milliseconds flushTime)
    : http_(std::move(http)), header_(std::move(header)), capacity_(capacity > 0 ? capacity : 1),
      flushTime_(flushTime) {}

RecordSender::~RecordSender() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            return;  // nothing was ever queued
        }
        // A daemon that answers takes what is left in a moment; one that
        // hangs must not hold the process's end for long.
        idle_.wait_for(lock, flushTime_, [this] { return queue_.empty() && !posting_; });
        stopping_ = true;
        dropped_ += queue_.size();
        queue_.clear();
    }
    wake_.notify_all();
    http_->abort();
    thread_.join();
}

void RecordSender::send(std::string url) {
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&RecordSender::run, this);
            } catch (const std::system_error&) {
                lost = true;
            }
        }
        if (!lost) {
            if (queue_.size() >= capacity_) {
                queue_.pop_front();
                ++dropped_;
            }
            queue_.push_back(std::move(url));
        }
    }
    if (lost) {
        std::fprintf(stderr, "TallyportClientEink: no thread to post from, a record was dropped\n");
        return;
    }
    wake_.notify_one();
}

bool RecordSender::waitUntilSent(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !posting_; });
}

void RecordSender::run() {
    for (;;) {
        std::string url;
        std::size_t dropped = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            dropped = std::exchange(dropped_, 0);
            if (queue_.empty()) {
                last = true;  // stopping
            } else {
                url = std::move(queue_.front());
                queue_.pop_front();
                posting_ = true;
            }
        }
        if (dropped > 0) {
            printDropped(dropped);
        }
        if (last) {
            return;
        }
        const long result = http_->post(url, header_, "");
        if (result != 200) {
            // A whole line each, in one write: other threads of the process
            // write to standard error too.
            std::fprintf(stderr,
                         "TallyportClientEink::EmitRecord: Received a non-200 response from the Tallyport service: "
                         "%ld\n",
                         result);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posting_ = false;
        }
        idle_.notify_all();
    }
}

void RecordSender::printDropped(std::size_t count) {
    std::fprintf(stderr, "TallyportClientEink: the metrics daemon is slow or away, dropped the %zu oldest records\n",
                 count);
}

}  // namespace tallyport
}  // namespace pagora
