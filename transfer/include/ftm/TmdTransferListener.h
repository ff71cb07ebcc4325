// Adapter between the transfer daemon's reports and a user's listener.
#ifndef FTM_TMDTRANSFERLISTENER_H
#define FTM_TMDTRANSFERLISTENER_H

#include <atomic>
#include <memory>
#include <string>

#include "ftm/FileTransferListener.h"
#include "tmd/Transfer.h"
#include "tmd/TransferListener.h"
#include "tmd/TransferStatus.h"

namespace ftm {

// One per transfer, owned by TransferServiceListenerManager once the daemon
// took the transfer. Its operations are called by the daemon client;
// MayWrite and MarkEnded from any thread.
class TmdTransferListener : public tmd::TransferListener {
public:
    // Shares `listener`, which must not be null. `group` is the transfer's
    // request group: the reports of one group are delivered in turn. `path`
    // is the transfer's destination.
    TmdTransferListener(std::shared_ptr<FileTransferListener> listener, std::string group, const std::string& path);

    // Converts a detailed report and queues it for the user's listener in
    // its group's turn on the process's delivery threads, then returns at
    // once; a final report (0, 8, 9, 1000) first marks the transfer ended.
    // A null report, or one of another type, is logged ("Transfer stattus
    // is null") and dropped.
    void onProgress(tmd::TransferStatus* status) override;
    void setTransfer(tmd::Transfer* transfer) override;
    tmd::Transfer* getTransfer() override;

    // The destination with its folder resolved (ResolveTransferPath).
    const std::string& ResolvedPath() const;
    // Whether the daemon may still write the destination or its ".partial":
    // true until a final report arrives or MarkEnded is called.
    bool MayWrite() const;
    // For a transfer the daemon has let go of without a final report.
    void MarkEnded();

    // Releases the user's listener.
    ~TmdTransferListener() override;

private:
    tmd::Transfer* transfer_ = nullptr;
    std::shared_ptr<FileTransferListener> listener_;
    std::string group_;
    const std::string resolvedPath_;
    std::atomic<bool> ended_{false};
};

}  // namespace ftm

#endif  // FTM_TMDTRANSFERLISTENER_H
