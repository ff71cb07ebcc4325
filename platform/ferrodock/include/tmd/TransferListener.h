#pragma once

namespace tmd {

class Transfer;
class TransferStatus;

// Implemented by the daemon's client and handed over in an enqueue
// description. The service never deletes it.
class TransferListener {
public:
    // Called on one of the service's own threads with each report of the
    // transfer, never on the thread that enqueued it. `status` is valid only
    // during the call. Reports of one transfer never overlap. After the final
    // report (8 or 9), or once obliterate() has returned, the transfer is never
    // reported again. May call modify() and obliterate(), even for its own
    // transfer.
    virtual void onProgress(TransferStatus* status) = 0;
    // Called once, on the enqueueing thread, before enqueue() returns the
    // transfer it took.
    virtual void setTransfer(Transfer* transfer) = 0;
    virtual Transfer* getTransfer() = 0;
    virtual ~TransferListener() = default;
};

}  // namespace tmd
