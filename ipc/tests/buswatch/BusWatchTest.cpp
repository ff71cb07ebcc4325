#include "PagoraIpc/BusWatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

// The watch of a handle of the test process on a bus daemon of the test's
// own, as the programs watch theirs.
class BusWatchOnABus : public ::testing::Test {
protected:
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
        watch_.reset();
        if (handle_ != nullptr) {
            VeskClose(handle_);
        }
    }

    void watch() {
        watch_ = std::make_unique<BusWatch>(handle_, [this] {
            ++lost_;
            lostOn_ = std::this_thread::get_id();
        });
    }

    // A call through the handle that the bus itself answers (nobody serves
    // the name): VESK_ERR_BUS only once the connection is gone.
    int ask() {
        int value = 0;
        return VeskGetIntProperty(handle_, "com.tamsel.nobody", "anything", &value);
    }

    privatebus::PrivateBus bus_{PAGORA_BUS_SCRIPT};
    std::string address_;
    VeskHandleStruct* handle_ = nullptr;
    std::atomic<int> lost_{0};
    std::atomic<std::thread::id> lostOn_{};
    std::unique_ptr<BusWatch> watch_;
};

// The daemon restarted on the same socket: the connection's close is told
// once, on a thread of the bus library's, with nothing asked meanwhile.
TEST_F(BusWatchOnABus, ABusStartedAgainOnTheSameAddressIsToldOnce) {
    watch();
    EXPECT_EQ(ask(), VESK_ERR_NO_SERVICE);
    bus_.stop();
    const std::string again = bus_.start();
    ASSERT_EQ(again.substr(0, again.find(',')), address_.substr(0, address_.find(',')));
    EXPECT_TRUE(eventually([&] { return lost_.load() != 0; })) << "the restart went unheard";
    EXPECT_NE(lostOn_.load(), std::this_thread::get_id());
    EXPECT_EQ(ask(), VESK_ERR_BUS);
    // A second watch of the lost handle hears of it at once; the first is
    // told only the once.
    std::atomic<int> second{0};
    BusWatch late(handle_, [&] { ++second; });
    EXPECT_TRUE(eventually([&] { return second.load() == 1; })) << "a watch set after the loss went untold";
    EXPECT_EQ(lost_.load(), 1);
}

// Stalled past a call's time-out and resumed: a slow bus closes nothing, a
// call that timed out is no loss, and the connection serves again (the
// answer after the resume is the marker that nothing was closed meanwhile).
TEST_F(BusWatchOnABus, AStalledBusAndACallThatTimesOutEndNothing) {
    watch();
    ASSERT_TRUE(bus_.stall());
    EXPECT_EQ(ask(), VESK_ERR_TIMEOUT);
    ASSERT_TRUE(bus_.resume());
    EXPECT_EQ(ask(), VESK_ERR_NO_SERVICE);
    EXPECT_EQ(lost_.load(), 0) << "a stalled bus was given up";
}

// Once the watch is gone, a loss is not told to it: a watch of the same
// handle set once the connection is closed hears the loss after the close
// was told (the marker), and the earlier one never does.
TEST_F(BusWatchOnABus, AStoppedWatchIsNotTold) {
    watch();
    watch_.reset();
    bus_.stop();
    ASSERT_TRUE(eventually([&] { return ask() == VESK_ERR_BUS; })) << "the connection stays open";
    std::atomic<int> later{0};
    BusWatch marker(handle_, [&] { ++later; });
    ASSERT_TRUE(eventually([&] { return later.load() == 1; })) << "the loss went untold";
    EXPECT_EQ(lost_.load(), 0);
}

// A stop while the bus is stalled does not wait for it.
TEST_F(BusWatchOnABus, AStopWhileTheBusIsStalledReturnsAtOnce) {
    watch();
    ASSERT_TRUE(bus_.stall());
    const auto stopping = std::chrono::steady_clock::now();
    watch_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s) << "the stop waited for the stalled bus";
}

TEST(BusWatchTest, AWatchNeedsAnOpenHandle) {
    EXPECT_THROW(BusWatch(nullptr, [] {}), std::invalid_argument);
}

}  // namespace
