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
#include "pncdm/DownloadManagerTransportInterface.h"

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
    if (manager == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        const cdm::ContentStatusEnum current = manager->GetContentState()->GetContentStatus();
        const auto listener = listeners_.find(current);
        if (listener != listeners_.end()) {
            listener->second->OnStateChange(status, manager);
        }
        DownloadStateNotifier::GetInstance()->BroadcastContentStatus(manager->GetContentState(),
                                                                     manager->IsDownloadFinished());
        OnStateChange(status, manager);
    } catch (...) {
        PagoraUtils::Logger::logError("----HandleContentStateUpdate Request Failed----", kTag, __LINE__, kError);
    }
}

void ContentStateUpdateHandler::OnStateChange(std::shared_ptr<ftm::FileTransferStatus>,
                                              cdm::ContentStateManager* manager) {
    try {
        if (manager == nullptr || !manager->IsDownloadFinished()) {
            return;
        }
        const std::string cdeKey = manager->GetCdeKey();
        const std::string cdeType = manager->GetCdeType();
        const cdm::ContentStatusEnum current = manager->GetContentState()->GetContentStatus();
        const auto todoItem = manager->GetTodoItem();
        if (todoItem) {
            std::string description = "ContentDownloadFailed";
            int number = 3;
            if (current == cdm::ContentStatusEnum::SUCCEEDED) {
                description = "success";
                number = 1;
            } else if (current == cdm::ContentStatusEnum::CANCEL) {
                description = "ContentDownloadCancelled";
            }
            pncdm::DownloadManagerTransportInterface::GetInstance()->ReportTodoStatus(*todoItem, description, number);
        }
        // Stored ETags of files that are not in place would have the next
        // request answered "not modified", and the book would never arrive.
        if (!manager->IsPlacementFailed()) {
            std::make_shared<cdm::MetadataHandler>()->WriteMetadata(manager);
        }
        if (current == cdm::ContentStatusEnum::ERROR) {
            // Every transfer has ended, so nothing writes these any more.
            pncdm::ContentReplacer(cdeKey, cdeType, manager->GetBasePath())
                .RemoveTempFiles(manager->GetAllDownloadPaths());
        }
        if (current != cdm::ContentStatusEnum::CANCEL) {
            UpdateCCDB().UpdateBookDownloadStatus(cdeKey, cdeType);
        }
        cdm::ContentDownloadManager::GetInstance()->RemoveWorker(cdeKey + "_" + cdeType);
    } catch (...) {
        PagoraUtils::Logger::logError("----OnStateChange Failed----", kTag, __LINE__, kError);
    }
}
