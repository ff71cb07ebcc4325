#include "cdm/ContentDownloadManager.h"

#include "PagoraUtils/Logger.h"

namespace cdm {

namespace {
const char* const kTag = "ContentDownloadManager";
constexpr int kInfo = 2;
}  // namespace

ContentDownloadManager* ContentDownloadManager::GetInstance() {
    // Made exactly once whichever thread comes first; never destroyed, since
    // detached download threads may still retire workers at exit.
    static ContentDownloadManager* const instance = new ContentDownloadManager();
    return instance;
}

ContentDownloadManager::ContentDownloadManager() = default;

std::shared_ptr<ContentDownloadWorker> ContentDownloadManager::GetWorker(const std::string& cdeKey,
                                                                         const std::string& cdeType) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    const auto it = workers_.find(cdeKey + "_" + cdeType);
    return it != workers_.end() ? it->second : nullptr;
}

void ContentDownloadManager::AddWorker(const std::string& key, std::shared_ptr<ContentDownloadWorker> worker) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    workers_.emplace(key, std::move(worker));
}

void ContentDownloadManager::RemoveWorker(const std::string& key) {
    std::shared_ptr<ContentDownloadWorker> released;
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        const auto it = workers_.find(key);
        if (it == workers_.end()) {
            return;
        }
        released = std::move(it->second);
        workers_.erase(it);
        if (workers_.empty()) {
            memoryPressure_ = false;
        }
        PagoraUtils::Logger::logInfo("Removed worker", kTag, __LINE__, kInfo);
    }
    // `released` goes here, outside the registry's lock: a worker's last
    // share may take its state manager and todo item with it.
}

void ContentDownloadManager::SetMemoryPressure(bool pressure) { memoryPressure_ = pressure; }

bool ContentDownloadManager::GetMemoryPressure() const { return memoryPressure_; }

}  // namespace cdm
