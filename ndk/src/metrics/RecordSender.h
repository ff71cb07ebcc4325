#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pagora {
namespace network {
class HttpClient;
}

namespace tallyport {

// Posts the records of one daemon client one after the other from a thread
// of its own, started with the first record, so that the thread that emits
// never waits for the daemon. Records wait in a queue of at most `capacity`;
// when the daemon is slow or away and the queue is full, the oldest waiting
// record goes, and one line on standard error counts the records that went
// since the post before it.
//
// Thread-safe.
class RecordSender {
public:
    RecordSender(std::shared_ptr<network::HttpClient> http, std::string header, std::size_t capacity,
                 std::chrono::milliseconds flushTime);
    // Gives the records still waiting up to `flushTime` to leave, then aborts
    // the post in flight and drops the rest, counted as above.
    ~RecordSender();

    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;

    // Queues a post of `url` and returns at once.
    void send(std::string url);
    // Waits until every record queued before the call has been posted or
    // dropped; false when `limit` passed first.
    bool waitUntilSent(std::chrono::milliseconds limit);

private:
    void run();
    // One line for `count` records gone.
    static void printDropped(std::size_t count);

    const std::shared_ptr<network::HttpClient> http_;
    const std::string header_;
    const std::size_t capacity_;
    const std::chrono::milliseconds flushTime_;

    std::mutex mutex_;
    std::condition_variable wake_;  // the sender: a record, a drop or the stop
    std::condition_variable idle_;  // the waiters: nothing queued, nothing in flight
    std::deque<std::string> queue_;
    std::size_t dropped_ = 0;
    bool posting_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tallyport
}  // namespace pagora
