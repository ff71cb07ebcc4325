// The process-wide download manager: where the book requests arrive
// (download, on-demand asset, cancel, activity query), the registry of the
// books being downloaded, at most one worker per book under the key
// cdeKey + "_" + cdeType, and the process monitor's memory-pressure flag.
// Thread-safe. Download, on-demand, cancel and activity requests run one at
// a time under the request lock; the registry has its own lock, taken only for the
// look-up, insertion or removal itself and always after the request lock;
// the flag is atomic.
#ifndef CDM_CONTENTDOWNLOADMANAGER_H
#define CDM_CONTENTDOWNLOADMANAGER_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pncdm/ActiveQueryPayload.h"
#include "pncdm/CancelPayload.h"
#include "pncdm/DownloadPayload.h"
#include "pncdm/OnDemandPayload.h"
#include "pncdm/TodoItem.h"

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

    // True when a worker is registered for the book. False also when the
    // look-up failed.
    bool IsDownloadActive(pncdm::ActiveQueryPayload payload);
    // Starts the book's download unless it has a worker: true when it had
    // one or a new worker started; false when the start failed. A book with
    // a worker is not downloaded again. When the request's manifest asks
    // for the assets the running download asks for (the same content
    // revision, asset ids, sizes, types and requirements; the URLs may
    // differ), the running download takes the
    // request's todo item, which hears the book's one outcome after the
    // items before it, and the request's manifest is removed (unless it is
    // the running download's own, or lies below the base path). A request
    // that asks for anything else (another revision), or whose manifest
    // cannot be read, is refused (false) before it touches anything: its
    // todo item hears "ContentDownloadFailed", so that it is asked again
    // once the running download has ended, and its manifest is removed as
    // above. So is a request while the book downloads under another content
    // type. A todo item that no state manager adopted is deleted before
    // this returns.
    bool DownloadContent(pncdm::DownloadPayload payload);
    // With a worker: moves the asset to the front (the start's result).
    // Without: starts a download of the book's Optional and Deferred assets
    // from its manifest beside the book path, the asset first; false for an
    // empty book path, a failed start, or while the book downloads under
    // another content type. Never throws.
    bool DownloadAssetOnDemand(pncdm::OnDemandPayload payload);
    // Marks the book cancelled, stops its worker's submissions, stops its
    // transfers, sends its one final event, queues its todo report (it
    // never waits on the todo service), retires its worker and undoes its
    // download as a failed one is undone: a book in place before it is its
    // earlier revision whole again, a first download leaves nothing, and a
    // kill on the way leaves the mark for the next start to finish. A book
    // whose download has already ended (its final status decided) is left
    // as it is, as a book without worker is. True when the book had no worker, had ended, or
    // all of that ran; false when a step failed, and the worker is retired
    // even then (its files stay). May be called from inside a dispatch.
    bool CancelDownload(pncdm::CancelPayload payload);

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
    // Hands a request for a book with a worker to its running download when
    // it asks for the same assets (true), refuses it otherwise (false); see
    // DownloadContent.
    bool JoinOrRefuse(ContentDownloadWorker& running, const pncdm::DownloadPayload& payload,
                      std::unique_ptr<pncdm::TodoItem> todoItem);
    // Whether the request's manifest asks for what `running` asks for.
    bool AsksForTheSameAssets(ContentDownloadWorker& running, const pncdm::DownloadPayload& payload);
    // Refuses a request beside `running`: tells its todo item it failed and
    // removes its manifest, touching nothing of `running`.
    void RefuseRequest(const ContentDownloadWorker& running, const pncdm::DownloadPayload& payload,
                       std::unique_ptr<pncdm::TodoItem> todoItem);
    // Hands a request for a book with a worker to its running download (see
    // DownloadContent).
    void JoinDownload(const ContentDownloadWorker& running, const pncdm::DownloadPayload& payload,
                      std::unique_ptr<pncdm::TodoItem> todoItem);
    // Removes the request's handed-over manifest unless it is the running
    // download's own.
    void DropRequestManifest(const ContentDownloadWorker& running, const pncdm::DownloadPayload& payload);
    // The worker of the book's download under another content type, or null.
    // A book's types share its download and book files (their names come
    // from the asset ids, the title and the key), so a second one would
    // remove or replace what the first is writing: it is refused before it
    // touches anything.
    std::shared_ptr<ContentDownloadWorker> OtherTypeOf(const std::string& cdeKey, const std::string& cdeType);
    // Logs the refusal of a second type of `running`'s book.
    void RefuseSecondType(const ContentDownloadWorker& running, const std::string& cdeKey, const std::string& cdeType);
    // Registers a worker that is about to start; false when the key already
    // has one.
    bool Register(const std::string& key, const std::shared_ptr<ContentDownloadWorker>& worker);
    // Takes back the registration of a worker whose start failed, unless
    // the dispatch has already retired it.
    void Unregister(const std::string& key, const std::shared_ptr<ContentDownloadWorker>& worker);

    std::atomic<bool> memoryPressure_{false};
    std::mutex registryMutex_;
    std::mutex requestMutex_;
    std::map<std::string, std::shared_ptr<ContentDownloadWorker>> workers_;
};

}  // namespace cdm

#endif  // CDM_CONTENTDOWNLOADMANAGER_H
