#include "pndk/db/KeyValueStorageExecutor.h"

#include "pndk/core/Logger.h"

#include <exception>

namespace pndk {
namespace db {

namespace {
const char kTaskFailedTag[] = "KeyValueStorageExecutor task failed due to exception: ";
}

KeyValueStorageExecutor::KeyValueStorageExecutor()
{
    // Started only now that the queue and the wake-up exist.
    worker_ = std::thread(&KeyValueStorageExecutor::Run, this);
}

KeyValueStorageExecutor::~KeyValueStorageExecutor()
{
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

void KeyValueStorageExecutor::Post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_) {
            queue_.push_back(std::move(task));
        }
    }
    wake_up_.notify_one();
}

void KeyValueStorageExecutor::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    wake_up_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void KeyValueStorageExecutor::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (queue_.empty()) {
            if (stopped_) {
                return;
            }
            wake_up_.wait(lock);
        }
        // The task stays queued while it runs; the deque keeps its address
        // while others are appended.
        std::function<void()>& task = queue_.front();
        lock.unlock();
        // Nothing may leave the worker thread: a failed task is logged and
        // dropped, and the next one runs.
        try {
            task();
        } catch (const std::exception& e) {
            core::Logger::Log(2, kTaskFailedTag, "%s", e.what());
        } catch (...) {
            core::Logger::Log(2, kTaskFailedTag, "%s", "unknown exception");
        }
        lock.lock();
        queue_.pop_front();
    }
}

} // namespace db
} // namespace pndk
