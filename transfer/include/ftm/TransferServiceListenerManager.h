// Which daemon listener adapter serves which running transfer.
#ifndef FTM_TRANSFERSERVICELISTENERMANAGER_H
#define FTM_TRANSFERSERVICELISTENERMANAGER_H

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ftm/TmdTransferListener.h"
#include "tmd/Transfer.h"
#include "tmd/TransferListener.h"

namespace ftm {

// Process-wide singleton owning the adapters of the running transfers.
// Thread-safe. No call may be made from inside TransferListener::onProgress
// (retirement waits for the daemon to finish such a report).
class TransferServiceListenerManager {
public:
    // Created on the first call from any thread; lives until the process ends.
    static TransferServiceListenerManager* GetInstance();

    // Takes ownership of `adapter` and stores it under `id`, deleting any
    // adapter that was stored under that id before.
    void AddListener(tmd::TransferListener* adapter, int& id);

    // Unless a transfer of this process may still write a file at the
    // adapter's destination or its ".partial" (its id then goes to `writer`
    // and `enqueue` is not run), runs `enqueue` and, when it yields a
    // transfer, stores `adapter` under that transfer's id (written to `id`).
    // All under the one mutex: no other enqueue of the process comes between
    // the check and the store, so `enqueue` may remove what an earlier
    // transfer left at the destination; and a retirement of the id by a
    // final report that the daemon sends before `enqueue` returns waits until
    // the adapter is stored, so it is retired too. Returns the transfer, or
    // null with `id` unchanged and the adapter still the caller's (`writer`
    // is -1 when `enqueue` yielded null). An exception from `enqueue` passes
    // through.
    tmd::Transfer* EnqueueAndAddListener(const std::function<tmd::Transfer*()>& enqueue, TmdTransferListener* adapter,
                                         int& id, int& writer);

    // Retires the transfers: asks the daemon to obliterate each id in order
    // (see Obliterate), then deletes the adapter stored under each id that
    // has one. Ids without an adapter are still obliterated. Holds the mutex
    // throughout. The daemon reports no transfer again once obliterated, so
    // no report can reach a deleted adapter.
    void RemoveListener(std::vector<int> ids, bool flag);

    // Asks the daemon to obliterate each transfer in order with `flag` (true
    // also drops what was received so far). A refusal is logged and the next
    // id is still handled. Takes no lock; leaves the adapters registered.
    void Obliterate(std::vector<int> ids, bool flag);

    // Obliterate under the mutex, after which the adapters, still
    // registered, no longer hold their destinations from other requests.
    void ObliterateKeepingListeners(std::vector<int> ids, bool flag);

    // Whether an adapter is stored under `id`, for diagnostics and tests.
    bool HasListener(int id);

    TransferServiceListenerManager(const TransferServiceListenerManager&) = delete;
    TransferServiceListenerManager& operator=(const TransferServiceListenerManager&) = delete;

private:
    TransferServiceListenerManager() = default;

    static TransferServiceListenerManager* instance_;

    std::mutex mutex_;
    std::map<int, tmd::TransferListener*> listeners_;
};

}  // namespace ftm

#endif  // FTM_TRANSFERSERVICELISTENERMANAGER_H
