#pragma once

#include <memory>
#include <mutex>

#include "tmd/Transfer.h"
#include "tmd/TransferDetailStatusImpl.h"
#include "tmd/TransferListener.h"
#include "tmd/TransferModifyRequestDesc.h"
#include "tmd/TransferRequestDescImpl.h"
#include "tmd/TransferStatus.h"
#include "tmd/standin/EngineOptions.h"
#include "vesk/vesk.h"

namespace tmd {

namespace standin {
class Backend;
}

// The transfer daemon, as its clients see it. Each call goes to the backend
// selected through tmd::standin at the time of the call: the in-process
// download engine of this object (the default) or a scripted backend of a test.
//
// Thread-safe: every operation may be called from any thread, also from inside
// TransferListener::onProgress. Descriptions are copied during the call.
class TransferServiceImpl {
public:
    // `handle` is the caller's bus handle; null is accepted, since the engine
    // runs in this process and needs no bus.
    explicit TransferServiceImpl(VeskHandleStruct* handle);
    TransferServiceImpl(VeskHandleStruct* handle, const standin::EngineOptions& options);
    TransferServiceImpl(const TransferServiceImpl&) = delete;
    TransferServiceImpl& operator=(const TransferServiceImpl&) = delete;

    // Starts the engine's workers; later calls do nothing. Returns 0. enqueue
    // starts them too, so calling this is optional.
    virtual int init();

    // Queues a download of desc.url() to desc.path(). Returns the new transfer,
    // valid until it has been obliterated and 1024 later obliterations have
    // followed (a report may end it, and another thread obliterate it, before
    // this returns; its id is to be read at once), or null when it is refused: a missing URL, path
    // or listener, a scheme other than http or https, a method other than GET,
    // a request type other than "request_download", a progress interval below
    // 1, a header name that is empty or holds ':', CR or LF, a header value
    // that holds CR or LF, or a dedup key or path that belongs to a transfer
    // that has not ended. A refused enqueue keeps nothing, not even the
    // listener pointer.
    virtual Transfer* enqueue(const TransferRequestDescImpl& desc);

    // Changes priority (re-sorting a queued transfer), group, client data (seen
    // in later reports) and progress interval. Returns false, changing
    // nothing, for an unknown or ended transfer or an interval below 1.
    virtual bool modify(const TransferModifyRequestDesc& desc);

    // Keeps the slot order of the daemon's interface; no client calls it.
    // Returns false and changes nothing.
    virtual bool reserved(int transferId);

    // Stops the transfer and forgets it. When a report of it is running on
    // another thread, waits for that report to return; never waits on the
    // calling thread's own report. Once this returns the transfer is never
    // reported again. With `removePartial`
    // the body received so far (path + ".partial") is removed too. Never
    // reports from inside itself. Returns false for an unknown id.
    virtual bool obliterate(int transferId, bool removePartial);

    // Stops every transfer of the engine without reporting it and joins the
    // workers (except the calling thread, when it is one of them).
    virtual ~TransferServiceImpl();

private:
    std::shared_ptr<standin::Backend> backend();

    std::mutex mutex_;
    standin::EngineOptions options_;
    std::shared_ptr<standin::Backend> engine_;
};

}  // namespace tmd
