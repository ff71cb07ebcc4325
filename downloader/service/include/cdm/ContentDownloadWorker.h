// The download of one book: starting it checks the request, creates the
// book's content state manager and launches one detached thread that reads
// the delivery manifest, records what is to be downloaded and hands one
// transfer request per asset to the file transfer client. Everything after
// submission (progress, status, finalisation, retirement) belongs to the
// content state. The worker also moves one asset of a running download to
// the front on demand.
//
// Ownership: made by the download manager with make_shared. The registry and
// every thread the worker starts share it, and each thread keeps its own
// share of the state manager, so whichever lets go last destroys them.
// Thread-safe: the start operations are called from the manager's requests,
// the threads run on their own.
#ifndef CDM_CONTENTDOWNLOADWORKER_H
#define CDM_CONTENTDOWNLOADWORKER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdm/ContentStateManager.h"
#include "cdm/ContentStatusEnum.h"
#include "cdm/Manifest.h"
#include "ftm/FileTransferManager.h"
#include "ftm/FileTransferRequest.h"
#include "pncdm/Asset.h"
#include "pncdm/AssetRequirementEnum.h"
#include "pncdm/DownloadPayload.h"
#include "pncdm/ManifestAsset.h"
#include "pncdm/OnDemandPayload.h"

namespace cdm {

class ContentDownloadWorker : public std::enable_shared_from_this<ContentDownloadWorker> {
public:
    // The transfer priority of the asset an on-demand request names.
    static constexpr int ON_DEMAND_PRIORITY = 220;

    // Empty: no state manager, no payload.
    ContentDownloadWorker();
    ~ContentDownloadWorker();
    ContentDownloadWorker(const ContentDownloadWorker&) = delete;
    ContentDownloadWorker& operator=(const ContentDownloadWorker&) = delete;

    // Starts the book's download thread. False, with an error line, when a
    // payload text is empty or the thread cannot be started. The payload's
    // todo item is adopted by the book's state manager exactly when
    // GetPayload() is set afterwards; otherwise it stays the caller's.
    // Call once, on a worker held by a shared pointer.
    bool StartDownload(pncdm::DownloadPayload payload);
    // As StartDownload, for a book without worker that an on-demand request
    // names: only its Optional and Deferred assets are requested, and the
    // asset `assetId` first of all.
    bool StartDownloadOnDemand(pncdm::DownloadPayload payload, std::string assetId);
    // Starts a thread that gives the payload's asset the on-demand priority.
    // False when the thread cannot be started.
    bool StartReprioritize(pncdm::OnDemandPayload payload);

    // True when the key, type, base path and manifest path are all given.
    bool CheckPayload(const pncdm::DownloadPayload& payload);

    // The thread bodies. Each catches everything; a failure before the first
    // submission ends the book in ERROR (53) through ReportFailure.
    void EnqueueDownload(pncdm::DownloadPayload payload);
    void EnqueueDownloadOnDemand(pncdm::DownloadPayload payload, std::string assetId);
    void ReprioritizeAsset(pncdm::OnDemandPayload payload);

    // Records the list's counts, bytes and client data in the state manager,
    // then builds and submits one request per asset in list order, until the
    // submissions are stopped (a cancel, or a refused Required asset). Throws
    // what the builder or the state manager throws.
    void RequestAssets(const std::vector<std::shared_ptr<pncdm::Asset>>& assets, pncdm::DownloadPayload& payload,
                       std::shared_ptr<Manifest> manifest, std::shared_ptr<pncdm::ManifestAsset> manifestAsset,
                       const std::string& onDemandAssetId);
    // Registers the asset's response (transfer id -1 until the daemon gives
    // one) and submits the request; a completed transfer whose body the
    // server ended only by closing, of another length than `expectedBytes`
    // (the manifest's size, when known), counts as failed. Another asset
    // that could not be submitted is reported failed to its listener, so it
    // is dropped or fails like one that was. False only when a Required
    // asset could not be submitted; the submissions are then stopped and
    // the book's cancellation has been started.
    bool RequestDownload(std::shared_ptr<ftm::FileTransferRequest> request, pncdm::AssetRequirementEnum requirement,
                         const std::string& assetId, std::int64_t expectedBytes, const std::string& onDemandAssetId,
                         std::shared_ptr<ftm::FileTransferManager> transferManager);
    // Ends the book in ERROR (53) and runs its status dispatch.
    void ReportFailure();

    // Stops the submissions for a cancel: once this returns no transfer of
    // this worker is submitted any more, and one that was being submitted
    // has its transfer id stored in the state manager. Any thread except
    // this worker's own submission (a listener called back during it).
    void StopSubmissions();
    // True once StopSubmissions was called or a Required asset was refused.
    bool SubmissionsStopped() const;

    static bool IsRequiredOrPreferred(const std::shared_ptr<pncdm::Asset>& asset);

    // Copies of the shared pointers; empty before a successful start.
    std::shared_ptr<ContentStateManager> GetStateManager() const;
    std::shared_ptr<pncdm::DownloadPayload> GetPayload() const;
    // The book's overall status; DOWNLOADING before the start.
    ContentStatusEnum GetContentStatus() const;
    // The assets this download asks for, read from its manifest by the
    // first who needs them: its own thread, or a request for the book that
    // must know whether it asks for the same. Throws what the manifest's
    // parse throws, and std::logic_error before a start.
    std::vector<std::shared_ptr<pncdm::Asset>> GetRequestedAssets();
    // The content revision its manifest gave, as read: the request builder
    // may later change the parsed record's. Throws as GetRequestedAssets.
    std::string GetRequestedRevision();

private:
    // Sets the payload copy and the state manager; `onDemand` for a download
    // of the book's Optional and Deferred assets only.
    void Prepare(const pncdm::DownloadPayload& payload, bool onDemand);
    // The download's manifest, parsed once (see GetRequestedAssets).
    std::shared_ptr<Manifest> GetManifest();

    // Both set once by a start before its thread exists. The worker is
    // registered before it starts, so a cancel may read them meanwhile:
    // fieldsMutex_ guards them.
    mutable std::mutex fieldsMutex_;
    std::shared_ptr<ContentStateManager> stateManager_;
    std::shared_ptr<pncdm::DownloadPayload> payload_;
    bool onDemand_ = false;
    // Guards manifest_, which is set once. Parsed before the download can
    // move or remove its manifest file, whoever parses it first.
    std::mutex manifestMutex_;
    std::shared_ptr<Manifest> manifest_;
    std::string revision_;
    std::mutex workerMutex_;
    // Held across each submission, from the check of stopped_ to the storing
    // of its transfer id; a cancel sets stopped_ and then takes it, so that
    // what it collects afterwards names every transfer the worker made.
    std::mutex submitMutex_;
    std::atomic<bool> stopped_{false};
};

}  // namespace cdm

#endif  // CDM_CONTENTDOWNLOADWORKER_H
