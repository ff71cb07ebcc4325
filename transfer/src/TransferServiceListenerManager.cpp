#include "ftm/TransferServiceListenerManager.h"

#include <string>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "TransferFiles.h"
#include "ftm/TransferServiceProvider.h"

namespace ftm {

TransferServiceListenerManager* TransferServiceListenerManager::instance_ = nullptr;

TransferServiceListenerManager* TransferServiceListenerManager::GetInstance() {
    static std::once_flag once;
    std::call_once(once, [] { instance_ = new TransferServiceListenerManager(); });
    return instance_;
}

void TransferServiceListenerManager::AddListener(tmd::TransferListener* adapter, int& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = listeners_[id];
    if (slot != adapter) {
        delete slot;
    }
    slot = adapter;
}

tmd::Transfer* TransferServiceListenerManager::EnqueueAndAddListener(const std::function<tmd::Transfer*()>& enqueue,
                                                                     TmdTransferListener* adapter, int& id,
                                                                     int& writer) {
    // The daemon may send the transfer's final report, and its delivery
    // thread may retire the id, before enqueue returns; holding the mutex
    // until the adapter is stored makes that retirement find it.
    std::lock_guard<std::mutex> lock(mutex_);
    writer = -1;
    // The daemon, in another process, is asked nothing here: what it would
    // answer comes only after the caller has cleared the path. The transfers
    // this process started, and has heard no end of, are the ones whose
    // files its requests could clear.
    for (const auto& entry : listeners_) {
        const auto* running = dynamic_cast<const TmdTransferListener*>(entry.second);
        if (running != nullptr && running->MayWrite() &&
            TransferFilesMeet(running->ResolvedPath(), adapter->ResolvedPath())) {
            writer = entry.first;
            return nullptr;
        }
    }
    tmd::Transfer* transfer = enqueue();
    if (transfer == nullptr) {
        return nullptr;
    }
    id = *transfer->getTransferId();
    auto& slot = listeners_[id];
    if (slot != adapter) {
        delete slot;
    }
    slot = adapter;
    return transfer;
}

void TransferServiceListenerManager::RemoveListener(std::vector<int> ids, bool flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Obliterate first: once the daemon has obliterated a transfer it sends
    // it no further report and has finished any report in progress, so the
    // adapters can then be deleted without one of them being called again.
    Obliterate(ids, flag);
    for (int id : ids) {
        auto found = listeners_.find(id);
        if (found != listeners_.end()) {
            delete found->second;
            listeners_.erase(found);
        }
    }
}

void TransferServiceListenerManager::Obliterate(std::vector<int> ids, bool flag) {
    auto service = TransferServiceProvider::GetInstance()->GetTransferService();
    for (int id : ids) {
        if (!service->obliterate(id, flag)) {
            PagoraUtils::Logger::logError("Cannot Obliterate resource from TMD for transfer_id :" + std::to_string(id),
                                          "TMD_TRANSFER_LISTENER_MANAGER", __LINE__, 10);
        }
    }
}

void TransferServiceListenerManager::ObliterateKeepingListeners(std::vector<int> ids, bool flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    Obliterate(ids, flag);
    // Obliterated or unknown to the daemon, the transfer writes no more.
    for (int id : ids) {
        const auto found = listeners_.find(id);
        if (found == listeners_.end()) {
            continue;
        }
        if (auto* adapter = dynamic_cast<TmdTransferListener*>(found->second)) {
            adapter->MarkEnded();
        }
    }
}

bool TransferServiceListenerManager::HasListener(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.count(id) != 0;
}

}  // namespace ftm
