#pragma once

#include <atomic>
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
    void Stop();
    void Run();

private:
    std::mutex mutex_;
    std::thread worker_;
    std::atomic<bool> stopped_{false};
    std::condition_variable wake_up_;
    std::deque<std::function<void()>> queue_;
};

} // namespace db
} // namespace pndk
