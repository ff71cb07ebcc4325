// Front of the file transfer client: checks transfer requests, hands them to
// the transfer daemon and delivers the daemon's reports to each request's
// listener.
#ifndef FTM_FILETRANSFERMANAGER_H
#define FTM_FILETRANSFERMANAGER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ftm/FileTransferListener.h"
#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferStatus.h"

namespace tmd {
class TransferDetailStatusImpl;
}

namespace ftm {

// Holds no state (it all lives in process-wide singletons), so any number
// may exist. Thread-safe: every operation may be called from any thread,
// but not from inside a listener's OnStatusUpdate of a final report.
class FileTransferManager {
public:
    FileTransferManager();
    ~FileTransferManager();

    // Checks the request, deletes files left at its path and at its path +
    // ".partial", and hands the transfer to the daemon. On true `id` holds the
    // daemon's id, and each report reaches the request's listener (which must
    // be set) on the process's one delivery thread, in the order the daemon
    // sent them, until a final one (0, 8, 9, 1000) retires the transfer.
    // Returns false with `id` unchanged for an invalid request (nothing
    // deleted, listener not called); for a refused enqueue (the listener
    // gets one status 9, "Unable to enqueue download", on this thread); and
    // likewise, deleting nothing and asking no daemon, while a transfer of
    // this process writes the path (however spelt) or its ".partial" and
    // has had no final report. Throws std::out_of_range when the
    // authentication method has no name; the stale files are already gone
    // then.
    bool RequestFileTransfer(std::shared_ptr<FileTransferRequest> request, int& id);

    // Sends the request's priority, group, client data and progress interval
    // for the running transfer `id`. False for an invalid request or when the
    // daemon refuses; the transfer is unchanged then.
    bool ModifyFileTransfer(int id, std::shared_ptr<FileTransferRequest> request);

    // Obliterates each transfer in the daemon, dropping what it received;
    // their listeners stay registered, and their paths are free for new
    // requests.
    void CancelFileTransfer(std::vector<int> ids);

    // Obliterates each transfer, dropping what it received, and retires its
    // listener, so no report of it arrives after this returns except those
    // already queued for delivery.
    void CancelFileTransferAndRemoveListeners(std::vector<int> ids);
};

// True when the URL, path and dedup key are not empty and the progress
// interval is above 0; otherwise (a null request too) logs "Unable to enqueue Asset download
// because of wrong params" and returns false.
bool CheckFileTransferRequest(std::shared_ptr<FileTransferRequest> request);

// The client-data object text: { "key":"value",  "key":"value"} in key
// order, with the values of "isClientTransferStatus", "ignoreTransferStatus",
// "ignoreDisplayStatus" and "processClientOnProgressEvent" written bare. An
// empty map gives "{}". Quotes, backslashes and control characters in keys
// and quoted values are escaped as JSON does.
std::string ConvertMapToString(std::map<std::string, std::string> map);

// A new status holding what the daemon's report says: null texts become
// empty ones, a missing header table an empty map, and of equal header
// names the first seen keeps its value. `status` must not be null.
std::shared_ptr<FileTransferStatus> ConvertToFileTransferRequest(tmd::TransferDetailStatusImpl* status);

// Delivers `status` to `listener` (an exception it throws is caught and
// logged), then retires the transfer when the status is final: 0, 8 and 9
// obliterate it keeping what was received, 1000 dropping it. Returns whether
// the listener returned normally. Runs on the delivery thread.
bool HandleListenerProgress(std::shared_ptr<FileTransferListener> listener,
                            std::shared_ptr<FileTransferStatus> status);

}  // namespace ftm

#endif  // FTM_FILETRANSFERMANAGER_H
