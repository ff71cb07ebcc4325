// Adapter between the transfer daemon's reports and a user's listener.
#ifndef FTM_TMDTRANSFERLISTENER_H
#define FTM_TMDTRANSFERLISTENER_H

#include <memory>

#include "ftm/FileTransferListener.h"
#include "tmd/Transfer.h"
#include "tmd/TransferListener.h"
#include "tmd/TransferStatus.h"

namespace ftm {

// One per transfer, owned by TransferServiceListenerManager once the daemon
// took the transfer. Its operations are called by the daemon client.
class TmdTransferListener : public tmd::TransferListener {
public:
    // Shares `listener`, which must not be null.
    explicit TmdTransferListener(std::shared_ptr<FileTransferListener> listener);

    // Converts a detailed report and queues it for the user's listener on
    // the process's one delivery thread, then returns at once. A null
    // report, or one of another type, is logged ("Transfer stattus is null")
    // and dropped.
    void onProgress(tmd::TransferStatus* status) override;
    void setTransfer(tmd::Transfer* transfer) override;
    tmd::Transfer* getTransfer() override;

    // Releases the user's listener.
    ~TmdTransferListener() override;

private:
    tmd::Transfer* transfer_ = nullptr;
    std::shared_ptr<FileTransferListener> listener_;
};

}  // namespace ftm

#endif  // FTM_TMDTRANSFERLISTENER_H
