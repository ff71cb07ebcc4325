#include "fetchwell/BusWatch.h"

#include <utility>

namespace fetchwell {

BusWatch::BusWatch(std::function<bool()> reachable, std::chrono::milliseconds interval, int misses,
                   std::function<void()> lost)
    : reachable_(std::move(reachable)),
      interval_(interval),
      misses_(misses < 1 ? 1 : misses),
      lost_(std::move(lost)),
      thread_(&BusWatch::Run, this) {}

BusWatch::~BusWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BusWatch::Run() {
    int missed = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        missed = reachable_() ? 0 : missed + 1;
        if (missed == misses_) {
            lost_();
            return;
        }
        lock.lock();
    }
}

}  // namespace fetchwell
