#include "tmd/TransferServiceImpl.h"

#include <utility>

#include "DownloadEngine.h"
#include "tmd/standin/Backend.h"

namespace tmd {
namespace standin {
namespace {

std::mutex& selectionMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Backend>& selection() {
    static std::shared_ptr<Backend> backend;
    return backend;
}

}  // namespace

void useBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(selectionMutex());
    selection() = std::move(backend);
}

std::shared_ptr<Backend> selectedBackend() {
    std::lock_guard<std::mutex> lock(selectionMutex());
    return selection();
}

}  // namespace standin

TransferServiceImpl::TransferServiceImpl(VeskHandleStruct* handle) : TransferServiceImpl(handle, {}) {}

// The bus handle is not used: the engine runs in this process.
TransferServiceImpl::TransferServiceImpl(VeskHandleStruct*, const standin::EngineOptions& options)
    : options_(options) {}

TransferServiceImpl::~TransferServiceImpl() = default;

std::shared_ptr<standin::Backend> TransferServiceImpl::backend() {
    if (auto selected = standin::selectedBackend()) return selected;
    std::lock_guard<std::mutex> lock(mutex_);
    // Made on first use, so a process that only talks to a scripted backend
    // starts no worker threads.
    if (!engine_) engine_ = std::make_shared<detail::DownloadEngine>(options_);
    return engine_;
}

int TransferServiceImpl::init() { return backend()->init(); }

Transfer* TransferServiceImpl::enqueue(const TransferRequestDescImpl& desc) { return backend()->enqueue(desc); }

bool TransferServiceImpl::modify(const TransferModifyRequestDesc& desc) { return backend()->modify(desc); }

bool TransferServiceImpl::reserved(int transferId) { return backend()->reserved(transferId); }

bool TransferServiceImpl::obliterate(int transferId, bool removePartial) {
    return backend()->obliterate(transferId, removePartial);
}

}  // namespace tmd
