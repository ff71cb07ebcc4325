#include "PagoraIpc/BusWatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateBus.h"
#include "vesk/vesk.h"

namespace {

using PagoraIpc::BusWatch;
using namespace std::chrono_literals;

// Whether done() comes to hold within the limit, asked every 2 ms.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Row {
    const char* name;
    std::vector<bool> answers;  // the bus's answers in turn; it answers after the last
    int lostAt;                 // the answer after which the bus is given up; 0: never
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BusWatchRows : public ::testing::TestWithParam<Row> {};

// Two misses in a row, and only those, give the bus up: once, and nothing
// is asked after that.
TEST_P(BusWatchRows, TwoMissesInARowAndOnlyThoseGiveTheBusUp) {
    const Row& row = GetParam();
    std::atomic<int> asked{0};
    std::atomic<int> lost{0};
    {
        BusWatch watch(
            [&] {
                const std::size_t answer = static_cast<std::size_t>(asked++);
                return answer >= row.answers.size() || row.answers[answer];
            },
            [&] { ++lost; }, 2ms, 2);
        if (row.lostAt == 0) {
            ASSERT_TRUE(eventually([&] { return asked.load() > static_cast<int>(row.answers.size()) + 2; }));
        } else {
            ASSERT_TRUE(eventually([&] { return lost.load() != 0; }));
        }
    }
    // The watch's thread is gone: what it did is all it will do.
    if (row.lostAt == 0) {
        EXPECT_EQ(lost.load(), 0);
    } else {
        EXPECT_EQ(lost.load(), 1);
        EXPECT_EQ(asked.load(), row.lostAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BusWatchRows,
                         ::testing::Values(Row{"Answering", {true, true, true, true}, 0},
                                           Row{"SingleMissesBetweenAnswers", {false, true, false, true, false}, 0},
                                           Row{"TwoMissesAfterAnswers", {true, true, false, false}, 4},
                                           Row{"TwoMissesFromTheStart", {false, false}, 2},
                                           Row{"AMissThenAnAnswerThenTwoMisses", {false, true, false, false}, 4}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A question held up by a stalled bus: the program's stop must not wait for
// it, and the answer that finally comes, a miss, tells nobody.
TEST(BusWatchTest, AStopDuringAHeldQuestionNeitherWaitsForItNorTellsTheLoss) {
    std::mutex mutex;
    std::condition_variable changed;
    bool asking = false;
    bool released = false;
    std::atomic<int> lost{0};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watchState = token;

    auto watch = std::make_unique<BusWatch>(
        [&, token] {
            std::unique_lock<std::mutex> lock(mutex);
            asking = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return false;
        },
        [&] { ++lost; }, 1ms, 1);
    token.reset();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return asking; }));
    }
    // Should the stop wait for the answer, this lets it go on at last, so
    // that the test fails instead of hanging.
    std::thread lateAnswer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, 20s, [&] { return released; })) {
            released = true;
            changed.notify_all();
        }
    });
    watch.reset();
    bool answeredBeforeTheStopReturned = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        answeredBeforeTheStopReturned = released;
        released = true;
    }
    changed.notify_all();
    lateAnswer.join();
    EXPECT_FALSE(answeredBeforeTheStopReturned) << "the stop waited for the bus's answer";

    // The watch's thread lets its functions go when it ends.
    EXPECT_TRUE(eventually([&] { return watchState.expired(); })) << "the watch's thread did not end";
    EXPECT_EQ(lost.load(), 0);
}

// The watch on a bus daemon of the test's own, asked through a handle of the
// test process, as the programs ask through theirs.
class BusWatchOnABus : public ::testing::Test {
protected:
    struct Counts {
        std::atomic<int> answered{0};
        std::atomic<int> lost{0};
    };

    void SetUp() override {
        address_ = bus_.start();
        ASSERT_NE(address_, "") << "no bus daemon";
        // Read by the bus library when a handle is opened; nothing else in
        // this program opens one.
        setenv("VESK_BUS_ADDRESS", address_.c_str(), 1);
        handle_ = VeskOpen("com.tamsel.buswatchtest");
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        bus_.resume();
        // A question under way at the stop is left to end on its own; the
        // handle it uses stays open until then.
        std::weak_ptr<Counts> inUse = counts_;
        watch_.reset();
        counts_.reset();
        EXPECT_TRUE(eventually([&] { return inUse.expired(); })) << "the watch's thread did not end";
        if (handle_ != nullptr) {
            VeskClose(handle_);
        }
    }

    // Watches the handle every 20 ms, counting the answers.
    void watch() {
        VeskHandleStruct* handle = handle_;
        std::shared_ptr<Counts> counts = counts_;
        watch_ = std::make_unique<BusWatch>(
            [handle, counts] {
                const bool reached = BusWatch::reachable(handle);
                ++counts->answered;
                return reached;
            },
            [counts] { ++counts->lost; }, 20ms, BusWatch::kMisses);
    }

    int answered() const { return counts_->answered.load(); }
    int lost() const { return counts_->lost.load(); }

    privatebus::PrivateBus bus_{PAGORA_BUS_SCRIPT};
    std::string address_;
    VeskHandleStruct* handle_ = nullptr;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
    std::unique_ptr<BusWatch> watch_;
};

TEST_F(BusWatchOnABus, ABusStartedAgainOnTheSameAddressIsLost) {
    EXPECT_TRUE(BusWatch::reachable(handle_));
    EXPECT_FALSE(BusWatch::reachable(nullptr));
    watch();
    ASSERT_TRUE(eventually([&] { return answered() >= 3; }));
    EXPECT_EQ(lost(), 0) << "a bus that answers was given up";

    bus_.stop();
    // The same socket; the new daemon has an id of its own.
    const std::string again = bus_.start();
    ASSERT_EQ(again.substr(0, again.find(',')), address_.substr(0, address_.find(',')));
    EXPECT_TRUE(eventually([&] { return lost() != 0; })) << "the restart went unnoticed";
    EXPECT_FALSE(BusWatch::reachable(handle_));
}

// Stalled for many intervals and resumed: the question held meanwhile is
// answered, and the answers after it (the marker that the watch has gone
// on asking) give nothing up.
TEST_F(BusWatchOnABus, ABusStalledForManyIntervalsAndResumedEndsNothing) {
    watch();
    ASSERT_TRUE(eventually([&] { return answered() >= 2; }));
    ASSERT_TRUE(bus_.stall());
    // Twenty intervals' worth of questions held up.
    std::this_thread::sleep_for(20 * 20ms);
    ASSERT_TRUE(bus_.resume());
    const int resumed = answered();
    ASSERT_TRUE(eventually([&] { return answered() >= resumed + 2 * BusWatch::kMisses + 1; }));
    EXPECT_EQ(lost(), 0) << "a stalled bus was given up";
}

// Stalled past the bus's call time-out: the question times out, which is a
// slow bus and not a lost one.
TEST_F(BusWatchOnABus, AQuestionThatTimesOutOnAStalledBusIsAnAnswer) {
    ASSERT_TRUE(bus_.stall());
    EXPECT_TRUE(BusWatch::reachable(handle_));
}

}  // namespace
