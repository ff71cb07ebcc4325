#include "ftm/TransferServiceProvider.h"

#include <mutex>
#include <stdexcept>

#include "PagoraUtils/Logger.h"
#include "ftm/TmdVeskProviderImpl.h"

namespace ftm {

TransferServiceProvider* TransferServiceProvider::instance_ = nullptr;

TransferServiceProvider* TransferServiceProvider::GetInstance() {
    // call_once leaves the flag unset when the constructor throws, so a later
    // caller tries again instead of getting a null provider.
    static std::once_flag once;
    std::call_once(once, [] { instance_ = new TransferServiceProvider(); });
    return instance_;
}

TransferServiceProvider::TransferServiceProvider() {
    service_.reset(new tmd::TransferServiceImpl(TmdVeskProviderImpl::GetInstance()->GetVeskHandle()));
    if (!service_) {
        PagoraUtils::Logger::logError("Unable to enqueue Asset download because TransferService is NULL",
                                      "TRANSFERSERVICEPROVIDER", __LINE__, 10);
        throw std::runtime_error("TransferService for TMD is NULL");
    }
    service_->init();
}

std::shared_ptr<tmd::TransferServiceImpl> TransferServiceProvider::GetTransferService() const {
    return service_;
}

}  // namespace ftm
