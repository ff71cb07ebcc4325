// The download manager as the bus service sees it: one operation per kind
// of request. Implementations are called on the bus client's dispatch
// thread, one request at a time, and must return before the next request
// is served; they must be safe against the manager's own threads.
#ifndef PNCDM_DOWNLOADMANAGERCALLBACK_H
#define PNCDM_DOWNLOADMANAGERCALLBACK_H

#include "pncdm/ActiveQueryPayload.h"
#include "pncdm/CancelPayload.h"
#include "pncdm/DownloadPayload.h"
#include "pncdm/OnDemandPayload.h"

namespace pncdm {

class DownloadManagerCallback {
public:
    // True when the book's download runs (started now or already running);
    // false when it could not be started.
    virtual bool DownloadContent(DownloadPayload payload) = 0;
    // Stops the book's download, if any; the requester gets no answer.
    virtual void CancelDownload(CancelPayload payload) = 0;
    // True when the asset's download was started or moved to the front.
    virtual bool DownloadAssetOnDemand(OnDemandPayload payload) = 0;
    // True when the book has a running download.
    virtual bool IsDownloadActive(ActiveQueryPayload payload) = 0;

protected:
    // Not virtual, and not public: the bus service never owns nor deletes
    // the object it is given.
    ~DownloadManagerCallback() = default;
};

// The process-wide callback the bus service's property handlers call; null
// until RegisterCallbacks stores one. Written once during start-up, before
// the properties are registered, and never changed while requests can
// arrive, so the dispatch thread reads it without a lock.
extern DownloadManagerCallback* download_manager_callback;

}  // namespace pncdm

#endif  // PNCDM_DOWNLOADMANAGERCALLBACK_H
