#include "ftm/TransferServiceListenerManager.h"

#include <string>
#include <utility>

#include "PagoraUtils/Logger.h"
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

tmd::Transfer* TransferServiceListenerManager::EnqueueAndAddListener(
    const std::function<tmd::Transfer*()>& enqueue, tmd::TransferListener* adapter, int& id) {
    // The daemon may send the transfer's final report, and its delivery
    // thread may retire the id, before enqueue returns; holding the mutex
    // until the adapter is stored makes that retirement find it.
    std::lock_guard<std::mutex> lock(mutex_);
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

bool TransferServiceListenerManager::HasListener(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.count(id) != 0;
}

}  // namespace ftm
