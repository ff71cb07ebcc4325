// Notices that the service has lost the device bus. A bus daemon that stops
// closes every connection to it for good: a new daemon knows neither the
// service's name nor its properties, so peers are told "no service" while
// the process runs on unheard. Nothing arrives to say so; the watch asks.
//
// From a thread of its own, it runs `reachable` every `interval`; after
// `misses` answers of false in a row it calls `lost` once, on that thread,
// and asks no more. A single false answer between true ones is a passing
// fault, not a lost bus.
//
// Thread-safety: made and destroyed on one thread; `reachable` and `lost`
// run on the watch's thread.
#ifndef FETCHWELL_BUSWATCH_H
#define FETCHWELL_BUSWATCH_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fetchwell {

class BusWatch {
public:
    // Starts the watch; `misses` is at least 1.
    BusWatch(std::function<bool()> reachable, std::chrono::milliseconds interval, int misses,
             std::function<void()> lost);
    // Stops the watch and waits for a question already asked.
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

private:
    void Run();

    const std::function<bool()> reachable_;
    const std::chrono::milliseconds interval_;
    const int misses_;
    const std::function<void()> lost_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace fetchwell

#endif  // FETCHWELL_BUSWATCH_H
