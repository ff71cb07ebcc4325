#include "cdm/ContentDownloadManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "cdm/ContentDownloadWorker.h"
#include "cdm/ContentStateManager.h"
#include "cdm/Manifest.h"
#include "cdm/ReadyToOpenStateHandler.h"
#include "fetchwell/ContentStateUpdateHandler.h"
#include "fetchwell/ManifestParser.h"
#include "ftm/FileTransferManager.h"
#include "pncdm/ContentReplacer.h"
#include "pncdm/TodoReportSender.h"

namespace cdm {

namespace {
const char* const kTag = "ContentDownloadManager";
constexpr int kInfo = 2;
constexpr int kError = 10;

void LogInfo(const std::string& message, int line) { PagoraUtils::Logger::logInfo(message, kTag, line, kInfo); }
void LogError(const std::string& message, int line) { PagoraUtils::Logger::logError(message, kTag, line, kError); }

// Whether the two paths name one file, however spelt.
bool IsSameFile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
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

bool ContentDownloadManager::IsDownloadActive(pncdm::ActiveQueryPayload payload) {
    LogInfo("IsDownloadActive", __LINE__);
    std::lock_guard<std::mutex> lock(requestMutex_);
    try {
        if (GetWorker(payload.GetCdeKey(), payload.GetCdeType())) {
            LogInfo("Download was active", __LINE__);
            return true;
        }
        LogInfo("Book download is not active.", __LINE__);
        return false;
    } catch (...) {
        LogError("----IsDownloadActive Failed----", __LINE__);
        return false;
    }
}

bool ContentDownloadManager::DownloadContent(pncdm::DownloadPayload payload) {
    LogInfo("Starting DownloadContent", __LINE__);
    std::lock_guard<std::mutex> lock(requestMutex_);
    // The request hands its todo item over; it is deleted here unless the
    // new worker's state manager adopts it.
    std::unique_ptr<pncdm::TodoItem> unadopted(payload.GetTodoItem());
    try {
        if (const auto running = GetWorker(payload.GetCdeKey(), payload.GetCdeType())) {
            return JoinOrRefuse(*running, payload, std::move(unadopted));
        }
        if (const auto other = OtherTypeOf(payload.GetCdeKey(), payload.GetCdeType())) {
            RefuseSecondType(*other, payload.GetCdeKey(), payload.GetCdeType());
            RefuseRequest(*other, payload, std::move(unadopted));
            return false;
        }
        const std::string key = payload.GetCdeKey() + "_" + payload.GetCdeType();
        auto worker = std::make_shared<ContentDownloadWorker>();
        // Registered before its thread runs: a download that ends at once
        // is retired by its own dispatch instead of staying registered.
        if (!Register(key, worker)) {
            if (const auto running = GetWorker(payload.GetCdeKey(), payload.GetCdeType())) {
                return JoinOrRefuse(*running, payload, std::move(unadopted));
            }
            LogInfo("Unable to enqueue download considering duplicate, returning true.", __LINE__);
            return true;
        }
        const bool started = worker->StartDownload(payload);
        if (worker->GetPayload()) {
            unadopted.release();
        }
        if (started) {
            return true;
        }
        Unregister(key, worker);
        LogError("Unable to initiate enqueue download.", __LINE__);
        return false;
    } catch (...) {
        LogError("----DownloadContent Failed----", __LINE__);
        return false;
    }
}

bool ContentDownloadManager::JoinOrRefuse(ContentDownloadWorker& running, const pncdm::DownloadPayload& payload,
                                          std::unique_ptr<pncdm::TodoItem> todoItem) {
    if (AsksForTheSameAssets(running, payload)) {
        LogInfo("Unable to enqueue download considering duplicate, returning true.", __LINE__);
        JoinDownload(running, payload, std::move(todoItem));
        return true;
    }
    // Joined, its todo item would hear the running download's outcome as
    // its own, though what it asked for never came.
    LogError("Unable to enqueue download of " + payload.GetCdeKey() + " as " + payload.GetCdeType() +
                 ": its download of other assets (another revision) runs; to be asked again once it has ended",
             __LINE__);
    RefuseRequest(running, payload, std::move(todoItem));
    return false;
}

bool ContentDownloadManager::AsksForTheSameAssets(ContentDownloadWorker& running,
                                                  const pncdm::DownloadPayload& payload) {
    // Only what names the content counts: the URLs are signed anew for
    // each request. The manifest carries no digest of an asset, so a new
    // revision of the same sizes is told by its revision. A manifest that
    // cannot be read asks for nothing known.
    using Identity = std::tuple<std::string, std::int64_t, int, int>;
    const auto identities = [](const std::vector<std::shared_ptr<pncdm::Asset>>& assets) {
        std::vector<Identity> result;
        for (const auto& asset : assets) {
            result.emplace_back(asset->GetId(), asset->GetSize(), static_cast<int>(asset->GetType()),
                                static_cast<int>(asset->GetRequirement()));
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    try {
        const std::shared_ptr<cdm::Manifest> requested = ManifestParser().Parse(payload.GetManifestPath());
        const std::string revision = requested->GetContent() ? requested->GetContent()->GetRevision() : "";
        return running.GetRequestedRevision() == revision &&
               identities(running.GetRequestedAssets()) == identities(requested->GetResources());
    } catch (...) {
        return false;
    }
}

void ContentDownloadManager::RefuseRequest(const ContentDownloadWorker& running, const pncdm::DownloadPayload& payload,
                                           std::unique_ptr<pncdm::TodoItem> todoItem) {
    if (todoItem) {
        pncdm::TodoReportSender::Instance().Post(std::shared_ptr<const pncdm::TodoItem>(todoItem.release()),
                                                 "ContentDownloadFailed", 3);
    }
    DropRequestManifest(running, payload);
}

void ContentDownloadManager::JoinDownload(const ContentDownloadWorker& running, const pncdm::DownloadPayload& payload,
                                          std::unique_ptr<pncdm::TodoItem> todoItem) {
    const std::shared_ptr<ContentStateManager> manager = running.GetStateManager();
    if (todoItem) {
        if (manager) {
            manager->AdoptTodoItem(std::shared_ptr<pncdm::TodoItem>(todoItem.release()));
        } else {
            LogError("The book's download has not started; todo item " + todoItem->GetId() + " is not answered",
                     __LINE__);
        }
    }
    DropRequestManifest(running, payload);
}

void ContentDownloadManager::DropRequestManifest(const ContentDownloadWorker& running,
                                                 const pncdm::DownloadPayload& payload) {
    // The request's manifest is never read. Its sender handed it over as
    // the running download's was, and nobody else removes it ("/tmp" is RAM
    // on the device); the running download's own stays, however named.
    const std::shared_ptr<pncdm::DownloadPayload> own = running.GetPayload();
    if (own && IsSameFile(own->GetManifestPath(), payload.GetManifestPath())) {
        return;
    }
    pncdm::ContentReplacer(payload.GetCdeKey(), payload.GetCdeType(), payload.GetBasePath())
        .RemoveUnplacedManifest(payload.GetManifestPath());
}

bool ContentDownloadManager::DownloadAssetOnDemand(pncdm::OnDemandPayload payload) {
    LogInfo("into DownloadAssetOnDemand", __LINE__);
    // A cancel retires the book's worker before it removes the book's
    // download files: a download registered in between would have them
    // removed under it, as they share their names.
    std::lock_guard<std::mutex> lock(requestMutex_);
    try {
        std::shared_ptr<ContentDownloadWorker> existing = GetWorker(payload.GetCdeKey(), payload.GetCdeType());
        if (existing) {
            const bool started = existing->StartReprioritize(payload);
            if (!started) {
                LogError("Unable to initiate on demand asset download.", __LINE__);
            }
            return started;
        }
        const std::string bookPath = payload.GetBookPath();
        if (bookPath.empty()) {
            LogError("Unable to initiate on demand download as book path was empty.", __LINE__);
            return false;
        }
        const std::size_t separator = bookPath.find_last_of("/\\");
        const std::string basePath = separator == std::string::npos ? bookPath : bookPath.substr(0, separator);
        const std::string manifestPath = bookPath + "/" + payload.GetCdeKey() + ".mf";
        pncdm::DownloadPayload download(payload.GetCdeKey(), payload.GetCdeType(), basePath, manifestPath, nullptr);
        if (const auto other = OtherTypeOf(payload.GetCdeKey(), payload.GetCdeType())) {
            RefuseSecondType(*other, payload.GetCdeKey(), payload.GetCdeType());
            return false;
        }
        const std::string key = payload.GetCdeKey() + "_" + payload.GetCdeType();
        auto worker = std::make_shared<ContentDownloadWorker>();
        if (!Register(key, worker)) {
            // Another request registered the book meanwhile; it serves it.
            return true;
        }
        if (worker->StartDownloadOnDemand(download, payload.GetAssetId())) {
            return true;
        }
        Unregister(key, worker);
        LogError("Unable to initiate on demand  download.", __LINE__);
        return false;
    } catch (...) {
        LogError("----DownloadAssetOnDemand Failed----", __LINE__);
        return false;
    }
}

bool ContentDownloadManager::CancelDownload(pncdm::CancelPayload payload) {
    LogInfo("CancelDownload", __LINE__);
    std::lock_guard<std::mutex> lock(requestMutex_);
    std::string key = payload.GetCdeKey() + "_" + payload.GetCdeType();
    try {
        std::shared_ptr<ContentDownloadWorker> worker = GetWorker(payload.GetCdeKey(), payload.GetCdeType());
        if (!worker) {
            LogInfo("No download was in progress, considering duplicate and returning true.", __LINE__);
            return true;
        }
        const std::shared_ptr<ContentStateManager> manager = worker->GetStateManager();
        const std::shared_ptr<pncdm::DownloadPayload> download = worker->GetPayload();
        if (!manager || !download) {
            throw std::logic_error("the book's worker has not started");
        }
        key = manager->GetCdeKey() + "_" + manager->GetCdeType();
        // A book whose download has ended is no longer downloading, though
        // its final dispatch has not yet retired the worker: cancelling it
        // now would delete the finished book.
        if (!manager->MarkCancelled()) {
            LogInfo("No download was in progress, considering duplicate and returning true.", __LINE__);
            return true;
        }
        // From here no transfer of the book is submitted, so the ids below
        // name every transfer it has.
        worker->StopSubmissions();
        worker.reset();

        // A response whose submission failed carries -1 and names no
        // transfer of the daemon.
        std::vector<int> ids;
        for (const std::int32_t id : manager->GetAllFileTransferIds()) {
            if (id >= 0) {
                ids.push_back(id);
            }
        }
        LogInfo("--CANCELTRANSFER--", __LINE__);
        ftm::FileTransferManager().CancelFileTransferAndRemoveListeners(ids);
        std::string manifestPath;
        if (const std::shared_ptr<pncdm::ManifestAsset> manifestAsset = manager->GetManifestAsset()) {
            manifestPath = manifestAsset->GetPath();
        }
        // The book's one final event and its one todo report. A placement
        // already running ends before this returns and none starts after,
        // so the record of what this download placed is complete below.
        ContentStateUpdateHandler::GetInstance()->HandleCancellation(manager.get());
        RemoveWorker(key);
        // Undone as a failed download is: a book in place before it is its
        // earlier revision whole again, a first download leaves nothing, and
        // a kill on the way leaves the mark for the next start to finish.
        ReadyToOpenStateHandler::EndPlacement(*manager);
        if (!manager->IsManifestMoved()) {
            pncdm::ContentReplacer(manager->GetCdeKey(), manager->GetCdeType(), manager->GetBasePath())
                .RemoveUnplacedManifest(manifestPath);
        }
        manager->GetPlacedFiles()->EndRecord();
        return true;
    } catch (...) {
        LogError("----Cancel Request Failed----", __LINE__);
        // A worker left registered would refuse every later request for
        // the book as a duplicate; its files stay.
        try {
            RemoveWorker(key);
        } catch (...) {
        }
        return false;
    }
}

std::shared_ptr<ContentDownloadWorker> ContentDownloadManager::OtherTypeOf(const std::string& cdeKey,
                                                                           const std::string& cdeType) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    for (const auto& entry : workers_) {
        const std::shared_ptr<pncdm::DownloadPayload> running = entry.second->GetPayload();
        if (running && running->GetCdeKey() == cdeKey && running->GetCdeType() != cdeType) {
            return entry.second;
        }
    }
    return nullptr;
}

void ContentDownloadManager::RefuseSecondType(const ContentDownloadWorker& running, const std::string& cdeKey,
                                              const std::string& cdeType) {
    const std::shared_ptr<pncdm::DownloadPayload> own = running.GetPayload();
    LogError("Unable to enqueue download of " + cdeKey + " as " + cdeType + ": it is being downloaded as " +
                 (own ? own->GetCdeType() : std::string("another type")) +
                 ", whose files a second type would write over",
             __LINE__);
}

bool ContentDownloadManager::Register(const std::string& key, const std::shared_ptr<ContentDownloadWorker>& worker) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    return workers_.emplace(key, worker).second;
}

void ContentDownloadManager::Unregister(const std::string& key, const std::shared_ptr<ContentDownloadWorker>& worker) {
    std::shared_ptr<ContentDownloadWorker> released;
    std::lock_guard<std::mutex> lock(registryMutex_);
    const auto it = workers_.find(key);
    if (it == workers_.end() || it->second != worker) {
        return;
    }
    released = std::move(it->second);
    workers_.erase(it);
    if (workers_.empty()) {
        memoryPressure_ = false;
    }
}

void ContentDownloadManager::SetMemoryPressure(bool pressure) { memoryPressure_ = pressure; }

bool ContentDownloadManager::GetMemoryPressure() const { return memoryPressure_; }

}  // namespace cdm
