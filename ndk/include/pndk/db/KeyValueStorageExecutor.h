#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pndk {
namespace db {

// One worker thread running posted tasks one at a time, in the order
// posted. A task that throws is logged and the worker carries on. Stop()
// lets every task posted before it run, then joins the worker; a task
// posted after that is dropped.
class KeyValueStorageExecutor {
public:
    KeyValueStorageExecutor();
    ~KeyValueStorageExecutor();

    KeyValueStorageExecutor(const KeyValueStorageExecutor&) = delete;
    KeyValueStorageExecutor& operator=(const KeyValueStorageExecutor&) = delete;

    void Post(std::function<void()> task);
    // Runs `task` on the worker once `delay` has passed and it has no posted
    // task left to run. One such task waits at a time: a later call replaces
    // it, and CancelTimed drops it. Stop drops it unrun, so it may hold
    // what Stop's caller frees afterwards. Any thread, the worker's too.
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> task);
    void CancelTimed();
    void Stop();
    void Run();

private:
    std::mutex mutex_;
    std::thread worker_;
    std::atomic<bool> stopped_{false};
    std::condition_variable wake_up_;
    std::deque<std::function<void()>> queue_;
    // Under mutex_: the task that waits for its time, and that time.
    std::function<void()> timed_;
    std::chrono::steady_clock::time_point timed_at_;
};

} // namespace db
} // namespace pndk
