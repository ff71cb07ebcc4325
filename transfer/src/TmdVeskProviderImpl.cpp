#include "ftm/TmdVeskProviderImpl.h"

#include <mutex>
#include <utility>

#include "PagoraUtils/Logger.h"

namespace ftm {

TmdVeskProviderImpl* TmdVeskProviderImpl::instance_ = nullptr;

TmdVeskProviderImpl* TmdVeskProviderImpl::GetInstance() {
    // Two first uses at once must not open the bus name twice.
    static std::once_flag once;
    std::call_once(once, [] { instance_ = new TmdVeskProviderImpl(kTransferClientBusName); });
    return instance_;
}

TmdVeskProviderImpl::TmdVeskProviderImpl(std::string busName)
    : vesk_(vesk::VeskImpl::getInstance()), handle_(nullptr) {
    // The daemon client works without a handle, so a failed open is not an
    // error of ours.
    int status = 0;
    handle_ = vesk_->open(busName, &status);
    PagoraUtils::Logger::logInfo("Created the VESK for Listener ", "VESKPROVIDER", __LINE__, 2);
}

VeskHandleStruct* TmdVeskProviderImpl::GetVeskHandle() const { return handle_; }

}  // namespace ftm
