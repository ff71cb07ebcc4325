// Notices that a program has lost the device bus. A bus daemon that stops
// closes every connection to it for good: a new daemon on the same address
// knows neither the program's name nor its properties nor its
// subscriptions, so peers are told "no service" and events pass it by while
// the process runs on unheard. Nothing arrives to say so; the watch asks.
//
// From a thread of its own, it runs `reachable` every `interval`; after
// `misses` answers of false in a row it calls `lost` once, on that thread,
// and asks no more. A single false answer between true ones is a passing
// fault, not a lost bus. `lost` should only hand the loss to the program's
// main loop.
//
// Thread-safety: made and destroyed on one thread, never from `lost`;
// `reachable` and `lost` run on the watch's thread.
#ifndef PAGORAIPC_BUSWATCH_H
#define PAGORAIPC_BUSWATCH_H

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

struct VeskHandleStruct;

namespace PagoraIpc {

class BusWatch {
public:
    // How often the bus is asked, and how many answers in a row must say
    // no: a lost bus is noticed within seconds, a passing fault of one call
    // ends nothing.
    static constexpr std::chrono::milliseconds kInterval{2000};
    static constexpr int kMisses = 2;

    // Whether `handle` still reaches its bus: false only when a call through
    // it fails for want of the bus itself (its connection is gone), not when
    // a peer is missing or slow. Asks the bus for a property of a service
    // that nobody serves, so no peer is disturbed; waits at most the bus's
    // call time-out (a stopped daemon answers true once that has passed).
    // False for a null handle. Any thread that may use the handle.
    static bool reachable(VeskHandleStruct* handle);

    // Starts the watch; `misses` is at least 1. An exception from
    // `reachable` counts as an answer, one from `lost` is dropped.
    BusWatch(std::function<bool()> reachable, std::function<void()> lost, std::chrono::milliseconds interval = kInterval,
             int misses = kMisses);
    // Stops the watch: once it returns, `lost` is not called. Waits for the
    // watch's thread unless a question is under way; a question held up by a
    // stalled bus is left to end on its own (at the bus's call time-out),
    // keeping what it uses alive, so that a stop is never held up by the bus.
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace PagoraIpc

#endif  // PAGORAIPC_BUSWATCH_H
