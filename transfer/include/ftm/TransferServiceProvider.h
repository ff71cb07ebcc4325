// The one transfer daemon service object of the file transfer client.
#ifndef FTM_TRANSFERSERVICEPROVIDER_H
#define FTM_TRANSFERSERVICEPROVIDER_H

#include <memory>

#include "tmd/TransferServiceImpl.h"

namespace ftm {

// Process-wide singleton; thread-safe.
class TransferServiceProvider {
public:
    // Creates the provider on the first call from any thread: the service on
    // the bus handle of TmdVeskProviderImpl, initialised once. Throws
    // std::runtime_error "TransferService for TMD is NULL" when no service
    // object results; the next call then tries again. The provider lives
    // until the process ends.
    static TransferServiceProvider* GetInstance();

    // A copy of the shared pointer to the service; never null.
    std::shared_ptr<tmd::TransferServiceImpl> GetTransferService() const;

    TransferServiceProvider(const TransferServiceProvider&) = delete;
    TransferServiceProvider& operator=(const TransferServiceProvider&) = delete;

private:
    TransferServiceProvider();

    static TransferServiceProvider* instance_;

    std::shared_ptr<tmd::TransferServiceImpl> service_;
};

}  // namespace ftm

#endif  // FTM_TRANSFERSERVICEPROVIDER_H
