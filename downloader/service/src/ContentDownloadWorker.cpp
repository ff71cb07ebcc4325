#include "cdm/ContentDownloadWorker.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentState.h"
#include "cdm/AssetTransferListener.h"
#include "cdm/ManifestParserException.h"
#include "fetchwell/LeftoverSweep.h"
#include "fetchwell/ManifestParser.h"
#include "fetchwell/NameRule.h"
#include "fetchwell/PreProcessor.h"
#include "ftm/FileTransferResponse.h"
#include "ftm/FileTransferStatus.h"
#include "pncdm/CancelPayload.h"

namespace cdm {

namespace {

const char* const kTag = "ContentDownloadWorker";
constexpr int kInfo = 2;
constexpr int kError = 10;

using Requirement = pncdm::AssetRequirementEnum;

void LogInfo(const std::string& message, int line) { PagoraUtils::Logger::logInfo(message, kTag, line, kInfo); }
void LogError(const std::string& message, int line) { PagoraUtils::Logger::logError(message, kTag, line, kError); }

// The run-time type name of the exception being handled, for any thrown
// type (the builder throws plain texts); the leading "*" some names carry
// is dropped.
std::string CurrentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "unknown";
    }
    const char* name = type->name();
    return name[0] == '*' ? name + 1 : name;
}

// Runs `start`, which starts a thread; false, with the error line that names
// `operation` and the exception's type, when anything in it throws.
bool StartThread(const char* operation, const std::function<void()>& start) {
    try {
        start();
        return true;
    } catch (...) {
        LogError(std::string("Exception occurred while spawning the thread ") + operation +
                     ". returning false. Error type: " + CurrentExceptionType(),
                 __LINE__);
        return false;
    }
}

// Raised when the manifest's list cannot be requested as it is; reported
// with the manifest failures.
struct UnusableList {
    std::string reason;
};

// An asset id becomes a file name under the book's folder, so it is held to
// the rule the bus applies to the book's own names, before anything of the
// list is recorded or submitted.
// Two assets of one id would share one transfer key, one temp file and one
// place in the book: the second overwrites the first, and the book waits
// for good on a report that went to the other.
void CheckAssets(const std::vector<std::shared_ptr<pncdm::Asset>>& assets) {
    std::vector<std::string> ids;
    ids.reserve(assets.size());
    for (const auto& asset : assets) {
        if (!fetchwell::IsSafeName(asset->GetId())) {
            throw UnusableList{"Asset id is not a file name: " + asset->GetId()};
        }
        ids.push_back(asset->GetId());
    }
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    if (repeated != ids.end()) {
        throw UnusableList{"Asset id is repeated: " + *repeated};
    }
}

// What the listener of an asset that could not be submitted hears: a failed
// transfer, so that the asset is dropped or fails like any other.
std::shared_ptr<ftm::FileTransferStatus> UnsubmittedStatus() {
    auto status = std::make_shared<ftm::FileTransferStatus>();
    status->SetTransferId(-1);
    status->SetErrorMessage("Unable to enqueue download");
    status->SetFileTransferStatusCode(ftm::FILE_TRANSFER_STATUS_FAILED);
    status->SetBytesFileTransferred(0);
    status->SetTotalLength(0);
    return status;
}

// Raised for a list with nothing to request, which would leave the book
// registered with no transfer whose end could retire it.
struct NothingToRequest {};

void CheckNotEmpty(const std::vector<std::shared_ptr<pncdm::Asset>>& assets) {
    if (assets.empty()) {
        throw NothingToRequest{};
    }
}

// Runs the body of a download thread. Each failure is logged, the manifest's
// with `parseFailure` before its reason and any other with `otherFailure`
// before the exception's type; then `fail` reports it.
void RunDownloadThread(const std::string& parseFailure, const std::string& otherFailure,
                       const std::function<void()>& body, const std::function<void()>& fail) {
    try {
        body();
    } catch (const ManifestParserException& e) {
        LogError(parseFailure + e.message, __LINE__);
        fail();
    } catch (const UnusableList& e) {
        LogError(parseFailure + e.reason, __LINE__);
        fail();
    } catch (const NothingToRequest&) {
        LogError("No asset to request", __LINE__);
        fail();
    } catch (...) {
        LogError(otherFailure + CurrentExceptionType(), __LINE__);
        fail();
    }
}

}  // namespace

ContentDownloadWorker::ContentDownloadWorker() = default;

ContentDownloadWorker::~ContentDownloadWorker() = default;

std::shared_ptr<ContentStateManager> ContentDownloadWorker::GetStateManager() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return stateManager_;
}

std::shared_ptr<pncdm::DownloadPayload> ContentDownloadWorker::GetPayload() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return payload_;
}

ContentStatusEnum ContentDownloadWorker::GetContentStatus() const {
    const auto manager = GetStateManager();
    return manager ? manager->GetContentState()->GetContentStatus() : ContentStatusEnum::DOWNLOADING;
}

bool ContentDownloadWorker::CheckPayload(const pncdm::DownloadPayload& payload) {
    if (payload.GetCdeKey().empty() || payload.GetCdeType().empty() || payload.GetBasePath().empty() ||
        payload.GetManifestPath().empty()) {
        LogError("Unable to start download of the as downloadPayload params were empty", __LINE__);
        return false;
    }
    return true;
}

std::shared_ptr<Manifest> ContentDownloadWorker::GetManifest() {
    const std::shared_ptr<pncdm::DownloadPayload> payload = GetPayload();
    if (!payload) {
        throw std::logic_error("the download has not started");
    }
    std::lock_guard<std::mutex> lock(manifestMutex_);
    if (!manifest_) {
        manifest_ = ManifestParser().Parse(payload->GetManifestPath());
        revision_ = manifest_->GetContent() ? manifest_->GetContent()->GetRevision() : "";
    }
    return manifest_;
}

std::string ContentDownloadWorker::GetRequestedRevision() {
    GetManifest();
    std::lock_guard<std::mutex> lock(manifestMutex_);
    return revision_;
}

std::vector<std::shared_ptr<pncdm::Asset>> ContentDownloadWorker::GetRequestedAssets() {
    const std::shared_ptr<Manifest> manifest = GetManifest();
    std::vector<std::shared_ptr<pncdm::Asset>> assets;
    bool onDemand = false;
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        onDemand = onDemand_;
    }
    for (const auto& asset : manifest->GetResources()) {
        if (!onDemand || !IsRequiredOrPreferred(asset)) {
            assets.push_back(asset);
        }
    }
    return assets;
}

void ContentDownloadWorker::Prepare(const pncdm::DownloadPayload& payload, bool onDemand) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    onDemand_ = onDemand;
    // The payload copy first: once it is set, the todo item belongs to the
    // state manager, whose construction adopts it even when it fails.
    payload_ = std::make_shared<pncdm::DownloadPayload>(payload);
    stateManager_.reset(new ContentStateManager(payload.GetCdeKey(), payload.GetCdeType(), payload.GetBasePath(),
                                                payload.GetTodoItem()));
}

bool ContentDownloadWorker::StartDownload(pncdm::DownloadPayload payload) {
    LogInfo("starting thread to download book.", __LINE__);
    if (!CheckPayload(payload)) {
        return false;
    }
    return StartThread("StartDownload", [&] {
        Prepare(payload, false);
        std::thread(&ContentDownloadWorker::EnqueueDownload, shared_from_this(), payload).detach();
    });
}

bool ContentDownloadWorker::StartDownloadOnDemand(pncdm::DownloadPayload payload, std::string assetId) {
    LogInfo("starting thread to download book for ondemand asset", __LINE__);
    if (!CheckPayload(payload)) {
        return false;
    }
    return StartThread("StartDownloadOnDemand", [&] {
        Prepare(payload, true);
        std::thread(&ContentDownloadWorker::EnqueueDownloadOnDemand, shared_from_this(), payload, assetId).detach();
    });
}

bool ContentDownloadWorker::StartReprioritize(pncdm::OnDemandPayload payload) {
    LogInfo("starting thread to re-prioritize the asset download ondemand", __LINE__);
    // Reported under the on-demand start, whose request it serves.
    return StartThread("StartDownloadOnDemand", [&] {
        std::thread(&ContentDownloadWorker::ReprioritizeAsset, shared_from_this(), payload).detach();
    });
}

void ContentDownloadWorker::EnqueueDownload(pncdm::DownloadPayload payload) {
    LogInfo("starting enqueue download thread.", __LINE__);
    // Declared out here, so that a failure is reported with the lock held.
    std::unique_lock<std::mutex> lock(workerMutex_, std::defer_lock);
    RunDownloadThread(
        "Failed to parse manifest = ", "Exception occurred in download thread of . Returning false. Error type: ",
        [&] {
            lock.lock();
            auto manifestAsset = std::make_shared<pncdm::ManifestAsset>();
            manifestAsset->SetPath(payload.GetManifestPath());
            const std::shared_ptr<Manifest> manifest = GetManifest();
            const std::vector<std::shared_ptr<pncdm::Asset>> assets = GetRequestedAssets();
            CheckAssets(assets);
            CheckNotEmpty(assets);
            RequestAssets(assets, payload, manifest, manifestAsset, "");
        },
        [this] { ReportFailure(); });
}

void ContentDownloadWorker::EnqueueDownloadOnDemand(pncdm::DownloadPayload payload, std::string assetId) {
    LogInfo("starting enqueue download on demand thread.", __LINE__);
    RunDownloadThread(
        "Failed to parse manifest while on demand download= ",
        "Exception occurred in on demand download thread of . returning false. Error type: ",
        [&] {
            const std::shared_ptr<Manifest> manifest = GetManifest();
            const std::vector<std::shared_ptr<pncdm::Asset>> assets = GetRequestedAssets();
            CheckAssets(assets);
            CheckNotEmpty(assets);
            RequestAssets(assets, payload, manifest, nullptr, assetId);
        },
        [this] { ReportFailure(); });
}

void ContentDownloadWorker::RequestAssets(const std::vector<std::shared_ptr<pncdm::Asset>>& assets,
                                          pncdm::DownloadPayload& payload, std::shared_ptr<Manifest> manifest,
                                          std::shared_ptr<pncdm::ManifestAsset> manifestAsset,
                                          const std::string& onDemandAssetId) {
    const std::shared_ptr<ContentStateManager> manager = GetStateManager();
    std::map<Requirement, std::int32_t> counts{
        {Requirement::Required, 0}, {Requirement::Optional, 0}, {Requirement::Preferred, 0}, {Requirement::Deferred, 0}};
    std::int64_t totalBytes = 0;
    for (const auto& asset : assets) {
        ++counts[asset->GetRequirement()];
        if (asset->GetRequirement() != Requirement::Optional) {
            totalBytes += asset->GetSize();
        }
    }
    auto transferManager = std::make_shared<ftm::FileTransferManager>();
    manager->SetManifestAsset(manifestAsset);
    manager->SetRequirementCounts(counts);
    manager->SetTotalBytes(totalBytes);

    std::map<Requirement, std::int32_t> registered{
        {Requirement::Required, 0}, {Requirement::Optional, 0}, {Requirement::Preferred, 0}, {Requirement::Deferred, 0}};
    try {
        if (stopped_) {
            LogInfo("Download stopped before any asset was requested", __LINE__);
            return;
        }
        // Owned here so that a failure in the middle of the loop releases it.
        std::unique_ptr<PreProcessor> builder(new PreProcessor(manifest, &payload));
        if (manifestAsset) {
            manifestAsset->SetClientData(builder->GetClientData());
        }
        bool recorded = false;
        for (const auto& asset : assets) {
            const Requirement requirement = asset->GetRequirement();
            std::shared_ptr<ftm::FileTransferRequest> request = builder->BuildFileTransferRequest(asset);
            std::lock_guard<std::mutex> submitting(submitMutex_);
            if (stopped_) {
                // A transfer made now would outlive the cancel that collected
                // the book's transfers, and keep its asset id from the book's
                // next download.
                LogInfo("Download stopped; the remaining assets are not requested", __LINE__);
                return;
            }
            // Before the first transfer writes under the base path, which a
            // start after a kill then sweeps; under the submission lock, so
            // that a cancel, which ends the record, never precedes it.
            // The documents folder is swept at every start, recorded or not.
            if (!recorded && !manager->GetPlacedFiles()->RecordBasePath(payload.GetBasePath(), payload.GetCdeKey()) &&
                !fetchwell::LeftoverSweep::IsDocumentsFolder(payload.GetBasePath())) {
                throw std::runtime_error("the base path " + payload.GetBasePath() + " could not be recorded");
            }
            recorded = true;
            ++registered[requirement];
            if (!RequestDownload(request, requirement, asset->GetId(), asset->GetSize(), onDemandAssetId,
                                 transferManager)) {
                LogInfo("Download stopped; the remaining assets are not requested", __LINE__);
                return;
            }
        }
    } catch (...) {
        // The book now waits only for what was submitted: with the full
        // counts its download could never end, and the book would stay
        // registered, refusing every later request as a duplicate.
        manager->SetRequirementCounts(registered);
        throw;
    }
    LogInfo("requested download", __LINE__);
}

bool ContentDownloadWorker::RequestDownload(std::shared_ptr<ftm::FileTransferRequest> request,
                                            pncdm::AssetRequirementEnum requirement, const std::string& assetId,
                                            std::int64_t expectedBytes, const std::string& onDemandAssetId,
                                            std::shared_ptr<ftm::FileTransferManager> transferManager) {
    const std::shared_ptr<ContentStateManager> manager = GetStateManager();
    const auto listener = std::make_shared<AssetTransferListener>(std::weak_ptr<ContentStateManager>(manager), assetId,
                                                                   requirement, expectedBytes);
    request->SetListener(listener);
    auto response = std::make_shared<ftm::FileTransferResponse>();
    response->SetFileTransferRequest(request);
    // No daemon id is ever negative: a cancel tells a transfer that never
    // started from the daemon's transfer 0.
    response->SetFileTransferId(-1);
    // Before submission: a status delivered while submitting finds it.
    manager->AddFileTransferResponse(response, requirement);
    if (assetId == onDemandAssetId) {
        request->SetPriority(ON_DEMAND_PRIORITY);
    }
    int transferId = -1;
    listener->BeginSubmission();
    const bool accepted = transferManager->RequestFileTransfer(request, transferId);
    listener->EndSubmission(accepted);
    if (accepted) {
        response->SetFileTransferId(transferId);
        return true;
    }
    const auto& names = pncdm::AssetRequirementNames();
    const auto name = names.find(requirement);
    LogError("Unable to Request Download for an asset : " + (name != names.end() ? name->second : std::string()),
             __LINE__);
    if (requirement != Requirement::Required) {
        // A transfer that never started sends no report. Unless the refusal
        // already reached the listener (which then dropped or settled the
        // asset), the book would wait for this asset for good.
        const auto stored = manager->GetFileTransferResponse(assetId, requirement);
        if (stored == response && !ContentStateManager::IsTransferStatusFinal(response->GetFileTransferStatus())) {
            listener->OnStatusUpdate(UnsubmittedStatus());
        }
        return true;
    }
    // The book is being cancelled: nothing more of it is submitted.
    stopped_ = true;
    const std::shared_ptr<pncdm::DownloadPayload> payload = GetPayload();
    pncdm::CancelPayload cancel(payload->GetCdeKey(), payload->GetCdeType());
    std::thread([cancel]() {
        try {
            ContentDownloadManager::GetInstance()->CancelDownload(cancel);
        } catch (...) {
            LogError("Exception occurred in cancel thread. Error type: " + CurrentExceptionType(), __LINE__);
        }
    }).detach();
    return false;
}

void ContentDownloadWorker::ReprioritizeAsset(pncdm::OnDemandPayload payload) {
    LogInfo("starting re-prioritize thread.", __LINE__);
    try {
        const std::shared_ptr<ContentStateManager> manager = GetStateManager();
        std::shared_ptr<ftm::FileTransferResponse> response =
            manager ? manager->GetFileTransferResponse(payload.GetAssetId(), static_cast<Requirement>(4)) : nullptr;
        if (!response) {
            LogError("Could not modify the request. Transfer is not yet started.", __LINE__);
            return;
        }
        const std::shared_ptr<ftm::FileTransferStatus> status = response->GetFileTransferStatus();
        if (status) {
            const int code = static_cast<int>(status->GetFileTransferStatusCode());
            if (code == 8 || code == 9 || code == 1000) {
                LogError("Could not modify the request. Cancelled failed or completed.", __LINE__);
                return;
            }
        }
        auto transferManager = std::make_shared<ftm::FileTransferManager>();
        std::shared_ptr<ftm::FileTransferRequest> request = response->GetFileTransferRequest();
        request->SetPriority(ON_DEMAND_PRIORITY);
        if (transferManager->ModifyFileTransfer(response->GetFileTransferId(), request)) {
            LogInfo("successfully modified the priority.", __LINE__);
        } else {
            LogError("Could not modify the request, FTM returned false.", __LINE__);
        }
    } catch (...) {
        LogError("Exception occurred in download thread of . returning false. Error type: " + CurrentExceptionType(),
                 __LINE__);
    }
}

void ContentDownloadWorker::ReportFailure() {
    try {
        const std::shared_ptr<ContentStateManager> manager = GetStateManager();
        const std::shared_ptr<pncdm::DownloadPayload> payload = GetPayload();
        if (!manager || !payload) {
            return;
        }
        auto state = std::make_shared<ContentState>();
        state->SetCdeKey(payload->GetCdeKey());
        state->SetCdeType(payload->GetCdeType());
        state->SetContentStatus(ContentStatusEnum::ERROR);
        manager->UpdateContentState(state);
    } catch (...) {
        LogError("Exception occurred while reporting the failure. Error type: " + CurrentExceptionType(), __LINE__);
    }
}

void ContentDownloadWorker::StopSubmissions() {
    stopped_ = true;
    // Waits out a submission in progress, which saw stopped_ still clear.
    std::lock_guard<std::mutex> drained(submitMutex_);
}

bool ContentDownloadWorker::SubmissionsStopped() const { return stopped_; }

bool ContentDownloadWorker::IsRequiredOrPreferred(const std::shared_ptr<pncdm::Asset>& asset) {
    return asset->GetRequirement() == Requirement::Required || asset->GetRequirement() == Requirement::Preferred;
}

}  // namespace cdm
