#include "utils/Executor.h"

#include <pthread.h>

namespace utils {

Executor::Executor(std::string name, std::size_t threadCount)
    : name_(std::move(name)), threadCount_(threadCount == 0 ? 1 : threadCount) {
    workers_.reserve(threadCount_);
    try {
        for (std::size_t i = 0; i < threadCount_; ++i) {
            workers_.emplace_back([this] { workerLoop(); });
            if (!name_.empty()) {
                // Linux refuses names longer than 15 bytes outright; cut instead.
                pthread_setname_np(workers_.back().native_handle(), name_.substr(0, 15).c_str());
            }
        }
    } catch (...) {
        stop(false);  // the threads already started must not outlive a failed constructor
        throw;
    }
}

// An executor must not be destroyed by one of its own tasks: the thread
// running it would outlive the queue it reads.
Executor::~Executor() { stop(true); }

void Executor::enqueue(const std::string& taskName, std::function<void()> run) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;  // the task and its promise die here: broken_promise
        }
        queue_.push_back(Task{taskName, std::move(run)});
    }
    wake_.notify_one();
}

void Executor::workerLoop() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping and drained
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // packaged_task keeps a task's exception in its future; nothing
        // escapes to the thread.
        task.run();
    }
}

void Executor::stop(bool drain) {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (!drain) {
            dropped.swap(queue_);
        }
    }
    wake_.notify_all();
    dropped.clear();  // outside the lock: destroying a task may run user code

    const auto self = std::this_thread::get_id();
    for (auto& worker : workers_) {
        if (worker.get_id() == self) {
            return;  // called from a task; a later stop() or the destructor joins
        }
    }
    std::lock_guard<std::mutex> joining(joinMutex_);
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

bool Executor::isStopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

}  // namespace utils
