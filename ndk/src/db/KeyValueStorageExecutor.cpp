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

void KeyValueStorageExecutor::PostAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            return;
        }
        timed_ = std::move(task);
        timed_at_ = std::chrono::steady_clock::now() + delay;
    }
    wake_up_.notify_one();
}

void KeyValueStorageExecutor::CancelTimed()
{
    std::function<void()> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    // Destroyed once the lock is released: its closure may hold anything.
    dropped.swap(timed_);
}

void KeyValueStorageExecutor::Stop()
{
    std::function<void()> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        dropped.swap(timed_);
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
            if (!timed_) {
                wake_up_.wait(lock);
            } else if (std::chrono::steady_clock::now() >= timed_at_) {
                queue_.push_back(std::move(timed_));
                timed_ = nullptr;
            } else {
                wake_up_.wait_until(lock, timed_at_);
            }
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
