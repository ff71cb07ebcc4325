// The one device-bus handle of the file transfer client.
#ifndef FTM_TMDVESKPROVIDERIMPL_H
#define FTM_TMDVESKPROVIDERIMPL_H

#include <string>

#include "vesk/VeskImpl.h"

namespace ftm {

// The name the bus handle is opened under, and the service name sent with
// every enqueue and modify.
constexpr char kTransferClientBusName[] = "com.tamsel.ContentDownloadManagerApplication";

// Process-wide singleton; thread-safe.
class TmdVeskProviderImpl {
public:
    // Creates the provider on the first call from any thread, opening the
    // handle under kTransferClientBusName; later calls return the same object,
    // which lives until the process ends.
    static TmdVeskProviderImpl* GetInstance();

    // The handle; null when the bus could not be reached or the name is
    // taken (the transfer daemon client accepts that).
    VeskHandleStruct* GetVeskHandle() const;

    TmdVeskProviderImpl(const TmdVeskProviderImpl&) = delete;
    TmdVeskProviderImpl& operator=(const TmdVeskProviderImpl&) = delete;

private:
    explicit TmdVeskProviderImpl(std::string busName);

    static TmdVeskProviderImpl* instance_;

    vesk::VeskImpl* vesk_;
    VeskHandleStruct* handle_;
};

}  // namespace ftm

#endif  // FTM_TMDVESKPROVIDERIMPL_H
