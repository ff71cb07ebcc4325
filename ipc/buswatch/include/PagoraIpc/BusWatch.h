// Tells a program that it has lost the device bus. A bus daemon that stops
// closes every connection to it for good: a new daemon on the same address
// knows neither the program's name nor its properties nor its
// subscriptions, so peers are told "no service" and events pass it by while
// the process runs on unheard.
//
// The bus library tells the close of the handle's connection (the daemon
// stopped, crashed or was restarted) on a thread of its own; the watch
// passes it on to `lost`, once. Nothing is asked meanwhile, so an idle
// program sleeps. A bus that is only slow or stalled closes nothing and ends
// nothing, and a call that fails on the way is no loss either: only the
// close is, and a closed connection never opens again. `lost` should only
// hand the loss to the program's main loop (or release what waits outside
// it).
//
// Thread-safety: made and destroyed on one thread, never from `lost`;
// `lost` runs on the bus library's thread.
#ifndef PAGORAIPC_BUSWATCH_H
#define PAGORAIPC_BUSWATCH_H

#include <functional>
#include <memory>

struct VeskHandleStruct;

namespace PagoraIpc {

class BusWatch {
public:
    // Starts watching `handle`, which stays open while the watch lives:
    // `owner`, when given, is kept for that (the wrapper that holds the
    // handle). A handle whose connection is already gone is told at once.
    // Throws std::invalid_argument for a null or closed handle.
    BusWatch(VeskHandleStruct* handle, std::function<void()> lost, std::shared_ptr<const void> owner = nullptr);
    // Stops the watch: once it returns, `lost` is neither running nor
    // called. Never waits for the bus.
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

private:
    static void tell(VeskHandleStruct* handle, void* watch);

    VeskHandleStruct* const handle_;
    const std::function<void()> lost_;
    const std::shared_ptr<const void> owner_;
};

}  // namespace PagoraIpc

#endif  // PAGORAIPC_BUSWATCH_H
