// Adapter between the transfer daemon's reports and a user's listener.
#ifndef FTM_TMDTRANSFERLISTENER_H
#define FTM_TMDTRANSFERLISTENER_H

#include <memory>
#include <string>

#include "ftm/FileTransferListener.h"
#include "tmd/Transfer.h"
#include "tmd/TransferListener.h"
#include "tmd/TransferStatus.h"

namespace ftm {

// One per transfer, owned by TransferServiceListenerManager once the daemon
// took the transfer. Its operations are called by the daemon client.
class TmdTransferListener : public tmd::TransferListener {
public:
    // Shares `listener`, which must not be null. `group` is the transfer's
    // request group: the reports of one group are delivered in turn.
    TmdTransferListener(std::shared_ptr<FileTransferListener> listener, std::string group);

    // Converts a detailed report and queues it for the user's listener in
    // its group's turn on the process's delivery threads, then returns at
    // once. A null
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
    std::string group_;
};

}  // namespace ftm

#endif  // FTM_TMDTRANSFERLISTENER_H
