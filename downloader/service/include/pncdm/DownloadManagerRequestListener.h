// The object the bus service calls with each unpacked request: passes it on
// to the process-wide download manager. Stateless; thread-safe as the
// manager is.
#ifndef PNCDM_DOWNLOADMANAGERREQUESTLISTENER_H
#define PNCDM_DOWNLOADMANAGERREQUESTLISTENER_H

#include "pncdm/DownloadManagerCallback.h"

namespace pncdm {

class DownloadManagerRequestListener : public DownloadManagerCallback {
public:
    // Each logs "Received Call from TransportAdaptor" and returns the
    // manager's answer to the request of the same name.
    bool DownloadContent(DownloadPayload payload) override;
    void CancelDownload(CancelPayload payload) override;
    bool DownloadAssetOnDemand(OnDemandPayload payload) override;
    bool IsDownloadActive(ActiveQueryPayload payload) override;
};

}  // namespace pncdm

#endif  // PNCDM_DOWNLOADMANAGERREQUESTLISTENER_H
