#include "fetchwell/ContentStateUpdateHandler.h"

#include <exception>
#include <string>

#include "PagoraUtils/Logger.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentStateManager.h"
#include "cdm/MetadataHandler.h"
#include "cdm/ReadyToOpenStateHandler.h"
#include "fetchwell/DownloadStateNotifier.h"
#include "fetchwell/UpdateCCDB.h"
#include "pncdm/ContentReplacer.h"

namespace {
const char* const kTag = "ContentStateUpdateHandler";
constexpr int kError = 10;
}  // namespace

ContentStateUpdateHandler* ContentStateUpdateHandler::GetInstance() {
    // Made exactly once even when several report threads come first at once.
    static ContentStateUpdateHandler* const instance = new ContentStateUpdateHandler();
    return instance;
}

ContentStateUpdateHandler::ContentStateUpdateHandler() {
    // One finaliser serves every status in which the book can be opened.
    const auto readyToOpen = std::make_shared<cdm::ReadyToOpenStateHandler>();
    Register(cdm::ContentStatusEnum::DOWNLOADING_OPENABLE, readyToOpen);
    Register(cdm::ContentStatusEnum::SUCCEEDED_INCOMPLETE, readyToOpen);
    Register(cdm::ContentStatusEnum::PAUSED_OPENABLE, readyToOpen);
    Register(cdm::ContentStatusEnum::ERROR_OPENABLE, readyToOpen);
    Register(cdm::ContentStatusEnum::SUCCEEDED, readyToOpen);
}

void ContentStateUpdateHandler::Register(cdm::ContentStatusEnum status,
                                         std::shared_ptr<cdm::ContentStateChangeListener> listener) {
    listeners_.emplace(status, std::move(listener));
}

void ContentStateUpdateHandler::HandleContentStateUpdate(std::shared_ptr<ftm::FileTransferStatus> status,
                                                         cdm::ContentStateManager* manager) {
    if (manager != nullptr && Dispatch(std::move(status), manager)) {
        Retire(manager);
    }
}

bool ContentStateUpdateHandler::Dispatch(std::shared_ptr<ftm::FileTransferStatus> status,
                                         cdm::ContentStateManager* manager) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // A cancel that took the book over after this update was decided has
        // sent, or is about to send, the book's one final event; placing its
        // files or reporting it now would undo or contradict the cancel.
        if (manager->IsCancelled()) {
            return false;
        }
        const cdm::ContentStatusEnum current = manager->GetContentState()->GetContentStatus();
        const auto listener = listeners_.find(current);
        if (listener != listeners_.end()) {
            listener->second->OnStateChange(status, manager);
        }
        DownloadStateNotifier::GetInstance()->BroadcastContentStatus(manager->GetContentState(),
                                                                     manager->IsCompleted());
        OnStateChange(status, manager);
        return manager->IsCompleted();
    } catch (...) {
        PagoraUtils::Logger::logError("----HandleContentStateUpdate Request Failed----", kTag, __LINE__, kError);
    }
    return false;
}

void ContentStateUpdateHandler::OnStateChange(std::shared_ptr<ftm::FileTransferStatus>,
                                              cdm::ContentStateManager* manager) {
    try {
        // Only the dispatch that ended the download runs these, so each runs
        // once per download.
        if (manager == nullptr || !manager->IsCompleted()) {
            return;
        }
        const std::string cdeKey = manager->GetCdeKey();
        const std::string cdeType = manager->GetCdeType();
        const cdm::ContentStatusEnum current = manager->GetContentState()->GetContentStatus();
        std::string description = "ContentDownloadFailed";
        int number = 3;
        if (current == cdm::ContentStatusEnum::SUCCEEDED) {
            description = "success";
            number = 1;
        } else if (current == cdm::ContentStatusEnum::CANCEL) {
            description = "ContentDownloadCancelled";
        }
        // Queued: a todo service that is slow to answer would otherwise
        // hold the dispatch lock, and with it every book's progress. Kept
        // for a todo item that a later request for the book hands over
        // before the worker is retired.
        manager->ReportTodoOutcome(description, number);
        cdm::ReadyToOpenStateHandler::EndPlacement(*manager);
        const auto manifest = manager->GetManifestAsset();
        if (manifest && !manager->IsManifestMoved()) {
            pncdm::ContentReplacer(cdeKey, cdeType, manager->GetBasePath()).RemoveUnplacedManifest(manifest->GetPath());
        }
        if (current != cdm::ContentStatusEnum::CANCEL) {
            // Only the assets placed anew get new validators: a file that
            // could not be placed keeps the entry of the one still there.
            std::make_shared<cdm::MetadataHandler>()->WriteMetadata(manager);
        }
        // Last: the metadata's copy lies in the book's folder until it is
        // renamed. A failure above keeps the record for the next start.
        manager->GetPlacedFiles()->EndRecord();
    } catch (...) {
        PagoraUtils::Logger::logError("----OnStateChange Failed----", kTag, __LINE__, kError);
    }
}

void ContentStateUpdateHandler::Retire(cdm::ContentStateManager* manager) {
    try {
        const std::string cdeKey = manager->GetCdeKey();
        const std::string cdeType = manager->GetCdeType();
        // Outside the dispatch lock: a catalog that is slow to answer holds
        // up this book's end only, not the dispatches of other books.
        if (manager->GetContentState()->GetContentStatus() != cdm::ContentStatusEnum::CANCEL) {
            UpdateCCDB().UpdateBookDownloadStatus(cdeKey, cdeType);
        }
        cdm::ContentDownloadManager::GetInstance()->RemoveWorker(cdeKey + "_" + cdeType);
    } catch (...) {
        PagoraUtils::Logger::logError("----OnStateChange Failed----", kTag, __LINE__, kError);
    }
}

void ContentStateUpdateHandler::HandleCancellation(cdm::ContentStateManager* manager) {
    if (manager == nullptr) {
        return;
    }
    // Under the dispatch lock, so that no event of an earlier dispatch of the
    // book follows this final one.
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        DownloadStateNotifier::GetInstance()->BroadcastContentStatus(manager->GetContentState(), true);
        // Queued, so that the cancel answers without waiting on the todo
        // service.
        manager->ReportTodoOutcome("ContentDownloadCancelled", 3);
    } catch (...) {
        PagoraUtils::Logger::logError("----HandleCancellation Failed----", kTag, __LINE__, kError);
    }
}
