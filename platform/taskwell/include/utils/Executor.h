#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace utils {

// Worker threads fed from one first-in-first-out queue. Every posted task
// hands back a future of its result; an exception thrown by a task lands in
// that future and the worker carries on. With one worker, tasks run one at a
// time in the order posted.
//
// stop() (also run by the destructor) refuses new tasks, lets the workers
// finish what is already queued and joins them. A task posted after that is
// dropped without running and without an error: its future reports
// std::future_errc::broken_promise instead of blocking forever.
class Executor {
public:
    // `name` names the worker threads (the kernel keeps 15 bytes of it).
    explicit Executor(std::string name = "", std::size_t threadCount = 1);
    ~Executor();

    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    template <typename F>
    auto post(const std::string& taskName, F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using Result = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
        std::future<Result> result = task->get_future();
        enqueue(taskName, [task] { (*task)(); });
        return result;
    }

    // Refuses new tasks, runs the queued ones when `drain` is true (drops
    // them otherwise) and joins the workers. Safe to call more than once and
    // from any thread; called from one of its own tasks it only stops
    // intake, and the destructor (run from another thread) joins.
    void stop(bool drain = true);

    bool isStopped() const;
    const std::string& name() const { return name_; }
    std::size_t threadCount() const { return threadCount_; }

private:
    struct Task {
        std::string name;
        std::function<void()> run;
    };

    void enqueue(const std::string& taskName, std::function<void()> run);
    void workerLoop();

    const std::string name_;
    const std::size_t threadCount_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::mutex joinMutex_;  // two threads stopping at once must not join one worker twice
    std::vector<std::thread> workers_;
};

}  // namespace utils
