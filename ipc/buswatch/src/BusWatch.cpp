#include "PagoraIpc/BusWatch.h"

#include <stdexcept>
#include <utility>

#include "vesk/vesk.h"

namespace PagoraIpc {

BusWatch::BusWatch(VeskHandleStruct* handle, std::function<void()> lost, std::shared_ptr<const void> owner)
    : handle_(handle), lost_(std::move(lost)), owner_(std::move(owner)) {
    if (handle_ == nullptr || VeskSetLostCallback(handle_, &BusWatch::tell, this) != VESK_OK) {
        throw std::invalid_argument("no open device bus handle to watch");
    }
}

BusWatch::~BusWatch() {
    // Waits only for a call of `lost` under way, which hands the loss on and
    // returns; the bus itself is not asked.
    VeskSetLostCallback(handle_, nullptr, nullptr);
}

void BusWatch::tell(VeskHandleStruct*, void* watch) {
    try {
        static_cast<BusWatch*>(watch)->lost_();
    } catch (...) {
        // Nothing may leave the bus library's thread.
    }
}

}  // namespace PagoraIpc
