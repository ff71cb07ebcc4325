#include "PagoraIpc/BusWatch.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "vesk/vesk.h"

namespace PagoraIpc {

namespace {

// Nobody serves it: the bus itself answers, without waking a peer.
const char* const kNobody = "com.tamsel.buscheck";

}  // namespace

// Shared with the watch's thread, so that a question left under way at the
// stop still finds its functions and its lock.
struct BusWatch::State {
    std::function<bool()> reachable;
    std::function<void()> lost;
    std::chrono::milliseconds interval;
    int misses;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool asking = false;
};

bool BusWatch::reachable(VeskHandleStruct* handle) {
    int value = 0;
    return handle != nullptr && VeskGetIntProperty(handle, kNobody, "reachable", &value) != VESK_ERR_BUS;
}

BusWatch::BusWatch(std::function<bool()> reachable, std::function<void()> lost, std::chrono::milliseconds interval,
                   int misses)
    : state_(std::make_shared<State>()) {
    state_->reachable = std::move(reachable);
    state_->lost = std::move(lost);
    state_->interval = interval;
    state_->misses = misses < 1 ? 1 : misses;
    thread_ = std::thread(&BusWatch::run, state_);
}

BusWatch::~BusWatch() {
    bool asking = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        asking = state_->asking;
    }
    if (asking) {
        // A stalled bus holds the question for up to its call time-out; a
        // stop must not wait for that. The thread sees the stop once the
        // answer comes and ends without calling `lost`.
        thread_.detach();
        return;
    }
    state_->wake.notify_all();
    thread_.join();
}

void BusWatch::run(const std::shared_ptr<State>& state) {
    int missed = 0;
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->wake.wait_for(lock, state->interval, [&state] { return state->stopping; })) {
        state->asking = true;
        lock.unlock();
        bool answered = true;
        try {
            answered = state->reachable();
        } catch (...) {
            // Not knowing is not a lost bus.
        }
        lock.lock();
        state->asking = false;
        if (state->stopping) {
            return;
        }
        missed = answered ? 0 : missed + 1;
        if (missed == state->misses) {
            // Under the lock: a stop that begins meanwhile waits for this
            // call to return, and no call comes after the stop.
            try {
                state->lost();
            } catch (...) {
                // Nothing may leave the thread.
            }
            return;
        }
    }
}

}  // namespace PagoraIpc
