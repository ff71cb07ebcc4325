#include "utils/Executor.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

bool refused(std::future<int>& f) {
    try {
        f.get();
    } catch (const std::future_error& e) {
        return e.code() == std::future_errc::broken_promise;
    }
    return false;
}

// Polls the condition until it holds or ten seconds have passed.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A task that holds the single worker until released, so that others queue
// up behind it.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::promise<void> entered;
};

}  // namespace

TEST(Executor, RunsTasksInOrderAndReturnsResults) {
    utils::Executor executor("MetricsSender", 1);
    std::vector<int> seen;  // touched only by the single worker
    std::vector<std::future<int>> results;
    for (int i = 0; i < 200; ++i) {
        results.push_back(executor.post("", [i, &seen] {
            seen.push_back(i);
            return i * 2;
        }));
    }
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(results[i].get(), i * 2);
    }
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST(Executor, WorkerCarriesItsName) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"MetricsSender", "MetricsSender"},
        {"AVeryLongExecutorName", "AVeryLongExecut"},  // kernel limit: 15 bytes
    };
    for (const auto& c : cases) {
        utils::Executor executor(c.name);
        EXPECT_EQ(executor.post("name", currentThreadName).get(), c.expected) << c.name;
        EXPECT_EQ(executor.name(), c.name);
    }
}

TEST(Executor, TaskExceptionReachesItsFutureOnly) {
    utils::Executor executor("thrower");
    auto failing = executor.post("", []() -> int { throw std::runtime_error("boom"); });
    auto next = executor.post("", [] { return 7; });
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(next.get(), 7);
}

TEST(Executor, StopDrainsQueueAndRefusesLateTasks) {
    struct Case {
        bool drain;
        int expectedRuns;
    };
    for (const Case c : {Case{true, 5}, Case{false, 0}}) {
        utils::Executor executor("stopper");
        Gate gate;
        std::atomic<int> runs{0};
        auto blocker = executor.post("", [&gate] {
            gate.entered.set_value();
            gate.opened.wait();
        });
        gate.entered.get_future().wait();
        std::vector<std::future<int>> queued;
        for (int i = 0; i < 5; ++i) {
            queued.push_back(executor.post("", [&runs] { return ++runs; }));
        }

        std::thread stopper([&] { executor.stop(c.drain); });
        if (!eventually([&] { return executor.isStopped(); })) {
            gate.open.set_value();
            stopper.join();
            FAIL() << "stop(" << c.drain << ") did not refuse new tasks within 10 s";
        }
        auto late = executor.post("late", [&runs] { return ++runs; });
        EXPECT_TRUE(refused(late)) << "drain=" << c.drain;

        gate.open.set_value();
        stopper.join();
        blocker.get();
        EXPECT_EQ(runs.load(), c.expectedRuns) << "drain=" << c.drain;
        for (auto& f : queued) {
            if (c.drain) {
                EXPECT_GT(f.get(), 0);
            } else {
                EXPECT_TRUE(refused(f));
            }
        }
        executor.stop();  // a second stop is harmless
    }
}

TEST(Executor, DestructorRunsWhatIsQueued) {
    std::atomic<int> runs{0};
    {
        utils::Executor executor("dtor");
        for (int i = 0; i < 20; ++i) {
            // Futures dropped at once, as fire-and-forget callers do.
            executor.post("", [&runs] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++runs;
            });
        }
    }
    EXPECT_EQ(runs.load(), 20);
}

TEST(Executor, TaskMayPostAndStopItsOwnExecutor) {
    utils::Executor executor("self");
    std::promise<int> inner;
    executor.post("", [&] {
        executor.post("", [&inner] { inner.set_value(3); });
        executor.stop();  // from the worker: stops intake without joining itself
    });
    EXPECT_EQ(inner.get_future().get(), 3);
}

TEST(Executor, SeveralWorkersShareTheQueue) {
    utils::Executor executor("pool", 3);
    Gate gate;
    std::atomic<int> waiting{0};
    std::vector<std::future<void>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(executor.post("", [&] {
            ++waiting;
            gate.opened.wait();
        }));
    }
    // All three block at once only when three workers take tasks.
    if (!eventually([&] { return waiting.load() == 3; })) {
        gate.open.set_value();
        FAIL() << "only " << waiting.load() << " of 3 tasks ran at once within 10 s";
    }
    gate.open.set_value();
    for (auto& f : held) {
        f.get();
    }
    EXPECT_EQ(executor.threadCount(), 3u);
}
