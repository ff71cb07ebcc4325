// The process-wide download manager: the registry of the books being
// downloaded, at most one worker per book under the key cdeKey + "_" +
// cdeType, and the process monitor's memory-pressure flag.
// Thread-safe: the registry has its own lock, taken only for the look-up,
// insertion or removal itself; the flag is atomic.
#ifndef CDM_CONTENTDOWNLOADMANAGER_H
#define CDM_CONTENTDOWNLOADMANAGER_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace cdm {

class ContentDownloadWorker;

class ContentDownloadManager {
public:
    // The manager, made on first use with an empty registry and the flag
    // clear; never destroyed.
    static ContentDownloadManager* GetInstance();

    ContentDownloadManager();
    ContentDownloadManager(const ContentDownloadManager&) = delete;
    ContentDownloadManager& operator=(const ContentDownloadManager&) = delete;

    // The worker registered for the book, or null. The caller shares it, so
    // it stays valid after a concurrent RemoveWorker.
    std::shared_ptr<ContentDownloadWorker> GetWorker(const std::string& cdeKey, const std::string& cdeType);
    // Registers `worker` under `key`; an existing entry is left unchanged.
    void AddWorker(const std::string& key, std::shared_ptr<ContentDownloadWorker> worker);
    // Drops the registry's share of the worker; nothing for an unknown key.
    // Clears the memory-pressure flag when the registry becomes empty. The
    // worker is released after the registry's lock, so its destruction
    // never runs under it.
    void RemoveWorker(const std::string& key);

    void SetMemoryPressure(bool pressure);
    bool GetMemoryPressure() const;

private:
    std::atomic<bool> memoryPressure_{false};
    std::mutex registryMutex_;
    std::map<std::string, std::shared_ptr<ContentDownloadWorker>> workers_;
};

}  // namespace cdm

#endif  // CDM_CONTENTDOWNLOADMANAGER_H
