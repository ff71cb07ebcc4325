#include "cdm/ContentStateManager.h"

#include <algorithm>
#include <sstream>

#include "PagoraUtils/Logger.h"
#include "cdm/FormatTypeHelper.h"
#include "fetchwell/ContentStateUpdateHandler.h"
#include "fetchwell/UpdateCCDB.h"
#include "pncdm/TodoReportSender.h"

namespace cdm {

namespace {
const char* const kTag = "ContentStateManager";
constexpr int kInfo = 2;
constexpr int kError = 10;

using Requirement = pncdm::AssetRequirementEnum;
const Requirement kRequirements[] = {Requirement::Required, Requirement::Optional, Requirement::Preferred,
                                     Requirement::Deferred};
// Any group at once, for the worker's look-up of an asset to re-prioritise.
const Requirement kAnyRequirement = static_cast<Requirement>(4);

bool IsFinalCode(int code) {
    return code == ftm::FILE_TRANSFER_STATUS_ENDED || code == ftm::FILE_TRANSFER_STATUS_COMPLETED ||
           code == ftm::FILE_TRANSFER_STATUS_FAILED || code == ftm::FILE_TRANSFER_STATUS_NOT_MODIFIED ||
           code == ftm::FILE_TRANSFER_STATUS_CANCELLED;
}

// Codes after which an asset's later reports are ignored (0 is not one).
bool IsSettledCode(int code) {
    return code == ftm::FILE_TRANSFER_STATUS_COMPLETED || code == ftm::FILE_TRANSFER_STATUS_FAILED ||
           code == ftm::FILE_TRANSFER_STATUS_NOT_MODIFIED || code == ftm::FILE_TRANSFER_STATUS_CANCELLED;
}

std::string RequirementName(Requirement requirement) {
    const auto& names = pncdm::AssetRequirementNames();
    const auto it = names.find(requirement);
    return it != names.end() ? it->second : "";
}

std::string GroupName(GroupStatusEnum status) {
    const auto& names = GroupStatusNames();
    const auto it = names.find(status);
    return it != names.end() ? it->second : "";
}
}  // namespace

ContentStateManager::ContentStateManager(const std::string& cdeKey, const std::string& cdeType,
                                         const std::string& basePath, pncdm::TodoItem* todoItem)
    : todoItem_(todoItem),
      basePath_(basePath),
      overallState_(std::make_shared<ContentState>()),
      cdeKey_(cdeKey),
      cdeType_(cdeType),
      formatTypeHelper_(std::make_shared<FormatTypeHelper>()) {
    overallState_->SetCdeKey(cdeKey_);
    overallState_->SetCdeType(cdeType_);
}

ContentStateManager::~ContentStateManager() {
    PagoraUtils::Logger::logInfo("destructor called", kTag, __LINE__, kInfo);
}

std::string ContentStateManager::GetBasePath() const { return basePath_; }
std::string ContentStateManager::GetCdeKey() const { return cdeKey_; }
std::string ContentStateManager::GetCdeType() const { return cdeType_; }

std::shared_ptr<ContentState> ContentStateManager::GetContentState() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return overallState_;
}

std::shared_ptr<pncdm::TodoItem> ContentStateManager::GetTodoItem() const { return todoItem_; }

void ContentStateManager::AdoptTodoItem(std::shared_ptr<pncdm::TodoItem> item) {
    if (!item) {
        return;
    }
    // Under the lock that ReportTodoOutcome queues under, so that an item
    // is either among those it reports or told after them.
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (todoReported_) {
        pncdm::TodoReportSender::Instance().Post(std::move(item), todoDescription_, todoStatus_);
        return;
    }
    adoptedTodoItems_.push_back(std::move(item));
}

void ContentStateManager::ReportTodoOutcome(const std::string& description, int status) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (todoReported_) {
        return;
    }
    todoReported_ = true;
    todoDescription_ = description;
    todoStatus_ = status;
    // Queued in the order the items came; the sender keeps that order.
    pncdm::TodoReportSender::Instance().Post(todoItem_, description, status);
    for (auto& item : adoptedTodoItems_) {
        pncdm::TodoReportSender::Instance().Post(std::move(item), description, status);
    }
    adoptedTodoItems_.clear();
}

std::shared_ptr<pncdm::ManifestAsset> ContentStateManager::GetManifestAsset() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return manifestAsset_;
}

void ContentStateManager::SetManifestAsset(std::shared_ptr<pncdm::ManifestAsset> manifestAsset) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    manifestAsset_ = std::move(manifestAsset);
}

void ContentStateManager::SetTotalBytes(std::int64_t totalBytes) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    totalBytes_ = totalBytes;
}

void ContentStateManager::SetRequirementCounts(const std::map<pncdm::AssetRequirementEnum, std::int32_t>& counts) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    requirementCounts_ = counts;
    overallState_->SetHasPreferred(requirementCounts_[Requirement::Preferred] != 0);
}

void ContentStateManager::AddFileTransferResponse(std::shared_ptr<ftm::FileTransferResponse> response,
                                                  pncdm::AssetRequirementEnum requirement) {
    if (!response) {
        return;
    }
    const auto request = response->GetFileTransferRequest();
    const std::string key = request ? request->GetDedupKey() : std::string();
    std::lock_guard<std::mutex> lock(dataMutex_);
    responseGroups_[requirement][key] = std::move(response);
}

std::shared_ptr<ftm::FileTransferResponse> ContentStateManager::GetFileTransferResponse(
    const std::string& dedupKey, pncdm::AssetRequirementEnum requirement) {
    bool groupMissing = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (requirement == kAnyRequirement) {
            for (const auto& group : responseGroups_) {
                const auto it = group.second.find(dedupKey);
                if (it != group.second.end()) {
                    return it->second;
                }
            }
            return nullptr;
        }
        const auto group = responseGroups_.find(requirement);
        if (group != responseGroups_.end()) {
            const auto it = group->second.find(dedupKey);
            return it != group->second.end() ? it->second : nullptr;
        }
        groupMissing = true;
    }
    if (groupMissing) {
        PagoraUtils::Logger::logError("Unable to find AssetType in StateManager : " + RequirementName(requirement),
                                      kTag, __LINE__, kError);
    }
    return nullptr;
}

template <typename Visit>
void ContentStateManager::ForEachResponse(Visit visit) const {
    for (const auto& group : responseGroups_) {
        for (const auto& entry : group.second) {
            visit(entry.first, entry.second);
        }
    }
}

std::vector<std::int32_t> ContentStateManager::GetAllFileTransferIds() const {
    std::vector<std::int32_t> ids;
    std::lock_guard<std::mutex> lock(dataMutex_);
    ForEachResponse([&](const std::string&, const std::shared_ptr<ftm::FileTransferResponse>& response) {
        if (response) {
            ids.push_back(response->GetFileTransferId());
        }
    });
    return ids;
}

std::vector<std::string> ContentStateManager::GetAllDownloadPaths() const {
    std::vector<std::string> paths;
    std::lock_guard<std::mutex> lock(dataMutex_);
    ForEachResponse([&](const std::string&, const std::shared_ptr<ftm::FileTransferResponse>& response) {
        const auto request = response ? response->GetFileTransferRequest() : nullptr;
        if (request) {
            paths.push_back(request->GetPath());
        }
    });
    return paths;
}

std::vector<std::pair<std::shared_ptr<ftm::FileTransferResponse>, std::string>>
ContentStateManager::GetCompletedResponsesWithKeys() const {
    std::vector<std::pair<std::shared_ptr<ftm::FileTransferResponse>, std::string>> completed;
    std::lock_guard<std::mutex> lock(dataMutex_);
    ForEachResponse([&](const std::string& key, const std::shared_ptr<ftm::FileTransferResponse>& response) {
        const auto status = response ? response->GetFileTransferStatus() : nullptr;
        if (status && status->GetFileTransferStatusCode() == ftm::FILE_TRANSFER_STATUS_COMPLETED) {
            completed.emplace_back(response, key);
        }
    });
    return completed;
}

std::vector<std::shared_ptr<ftm::FileTransferResponse>> ContentStateManager::GetCompletedResponses() const {
    std::vector<std::shared_ptr<ftm::FileTransferResponse>> completed;
    for (auto& entry : GetCompletedResponsesWithKeys()) {
        completed.push_back(std::move(entry.first));
    }
    return completed;
}

bool ContentStateManager::IsRequired(const std::string& dedupKey) const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    const auto group = responseGroups_.find(Requirement::Required);
    return group != responseGroups_.end() && group->second.count(dedupKey) != 0;
}

bool ContentStateManager::IsManifestMoved() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return manifestMoved_;
}

void ContentStateManager::SetManifestMoved(bool moved) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    manifestMoved_ = moved;
}

bool ContentStateManager::IsPlacementFailed() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return placementFailed_;
}

void ContentStateManager::SetPlacementFailed() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    placementFailed_ = true;
}

std::shared_ptr<PlacedFiles> ContentStateManager::GetPlacedFiles() const { return placedFiles_; }

bool ContentStateManager::IsAssetMoved(const std::string& dedupKey) const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return movedKeys_.count(dedupKey) != 0;
}

void ContentStateManager::MarkAssetMoved(const std::string& dedupKey) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    movedKeys_.insert(dedupKey);
}

bool ContentStateManager::IsTransferStatusFinal(const std::shared_ptr<ftm::FileTransferStatus>& status) {
    return status && IsFinalCode(status->GetFileTransferStatusCode());
}

bool ContentStateManager::RemoveAsset(const std::string& dedupKey, pncdm::AssetRequirementEnum requirement) {
    std::lock_guard<std::mutex> serial(mutex_);
    std::lock_guard<std::mutex> lock(dataMutex_);
    const auto group = responseGroups_.find(requirement);
    if (group == responseGroups_.end() || group->second.erase(dedupKey) == 0) {
        return true;
    }
    const std::int32_t count = --requirementCounts_[requirement];
    if (requirement == Requirement::Preferred && count == 0) {
        overallState_->SetHasPreferred(false);
    }
    return true;
}

void ContentStateManager::UpdateAssetStatus(std::shared_ptr<ftm::FileTransferStatus> status,
                                            const std::string& dedupKey, pncdm::AssetRequirementEnum requirement) {
    if (!status) {
        return;
    }
    std::lock_guard<std::mutex> serial(mutex_);
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // After the end, reports still in flight would only repeat the
        // final event and the completion, or undo a cancel's clean-up.
        if (ending_ != Ending::None) {
            return;
        }
        const auto group = responseGroups_.find(requirement);
        if (group != responseGroups_.end()) {
            const auto it = group->second.find(dedupKey);
            if (it != group->second.end() && it->second) {
                const auto& response = it->second;
                const auto old = response->GetFileTransferStatus();
                if (old && IsSettledCode(old->GetFileTransferStatusCode())) {
                    return;
                }
                const std::int64_t now = status->GetBytesFileTransferred();
                const std::int64_t before = old ? old->GetBytesFileTransferred() : 0;
                const int code = status->GetFileTransferStatusCode();
                // A late report of less progress in the same state must not
                // take bytes back from the sum.
                const bool stale = old && before >= now &&
                                   (old->GetFileTransferStatusCode() == code || code == 1 || code == 2 || code == 6);
                if (!stale && now >= 0) {
                    downloadedBytes_ += now - before;
                }
                // A pause for this reason keeps the previous status stored.
                if (!(code == 6 && status->GetFileTransferDeferredCode() == 9)) {
                    response->SetFileTransferStatus(status);
                }
            }
        }
        cancelled = overallState_->GetContentStatus() == ContentStatusEnum::CANCEL;
    }
    // Outside the data lock: the aggregation may wait on the catalog, and a
    // cancel must be able to take the book over meanwhile.
    ContentStatusEnum overall = cancelled ? ContentStatusEnum::CANCEL : ComputeOverallStatus();
    {
        // The check and the write are one step, so nothing lands between them.
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (ending_ != Ending::None) {
            return;
        }
        overallState_->SetContentStatus(overall);
        overallState_->SetBytesTransferred(downloadedBytes_);
        overallState_->SetTotalBytes(totalBytes_);
        overallState_->UpdateFromTransferStatus(status);
        if (IsDownloadFinishedLocked()) {
            ending_ = Ending::Completed;
        }
    }
    const auto& names = ContentStatusNames();
    const auto name = names.find(overall);
    PagoraUtils::Logger::logInfo("Overall Status : " + (name != names.end() ? name->second : std::string()), kTag,
                                 __LINE__, kInfo);
    NotifyStateChange(status);
}

GroupStatusEnum ContentStateManager::GroupStatusOf(const ResponseMap& group, std::int32_t expected,
                                                   std::int32_t& completed) {
    std::int32_t done = 0;
    int failed = 0;
    int paused = 0;
    int cancelled = 0;
    for (const auto& entry : group) {
        const auto status = entry.second ? entry.second->GetFileTransferStatus() : nullptr;
        if (!status) {
            continue;
        }
        switch (static_cast<int>(status->GetFileTransferStatusCode())) {
            case ftm::FILE_TRANSFER_STATUS_COMPLETED:
            case ftm::FILE_TRANSFER_STATUS_NOT_MODIFIED:
                ++done;
                break;
            case ftm::FILE_TRANSFER_STATUS_FAILED:
                ++failed;
                break;
            case 6:
                ++paused;
                break;
            case ftm::FILE_TRANSFER_STATUS_CANCELLED:
                ++cancelled;
                break;
            default:
                break;
        }
    }
    completed = done;
    if (done == expected) {
        return GroupStatusEnum::SUCCEEDED;
    }
    if (cancelled > 0) {
        return GroupStatusEnum::CANCEL;
    }
    if (failed > 0) {
        return GroupStatusEnum::ERROR;
    }
    if (paused > 0) {
        return GroupStatusEnum::PAUSED;
    }
    return GroupStatusEnum::DOWNLOADING;
}

GroupStatusEnum ContentStateManager::GetGroupStatus(const ResponseMap& group, pncdm::AssetRequirementEnum requirement,
                                                    std::int32_t& completed) {
    std::int32_t expected = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        expected = requirementCounts_[requirement];
    }
    return GroupStatusOf(group, expected, completed);
}

ContentStatusEnum ContentStateManager::ComputeOverallStatus() {
    std::map<Requirement, GroupStatusEnum> status;
    std::map<Requirement, std::int32_t> count;
    std::map<Requirement, std::int32_t> completed;
    bool hasRequiredGroup = false;
    ResponseMap required;
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        for (const Requirement r : kRequirements) {
            count[r] = requirementCounts_[r];
            status[r] = count[r] == 0 ? GroupStatusEnum::SUCCEEDED : GroupStatusEnum::DOWNLOADING;
            completed[r] = 0;
            const auto group = responseGroups_.find(r);
            if (group != responseGroups_.end()) {
                status[r] = GroupStatusOf(group->second, count[r], completed[r]);
            }
        }
        const auto group = responseGroups_.find(Requirement::Required);
        if (group != responseGroups_.end()) {
            hasRequiredGroup = true;
            required = group->second;
        }
        downloaded = downloadedBytes_;
        total = totalBytes_;
    }

    std::ostringstream text;
    text << "STATEMGR: " << "\nstatus_required-" << GroupName(status[Requirement::Required])
         << "\ntotal=" << count[Requirement::Required] << " - completed=" << completed[Requirement::Required]
         << "\nstatus_prefered-" << GroupName(status[Requirement::Preferred]) << "\ntotal="
         << count[Requirement::Preferred] << " - completed=" << completed[Requirement::Preferred]
         << "\nstatus_deferred-" << GroupName(status[Requirement::Deferred]) << "\ntotal="
         << count[Requirement::Deferred] << " - completed=" << completed[Requirement::Deferred]
         << "\nstatus_optional-" << GroupName(status[Requirement::Optional]) << "\ntotal="
         << count[Requirement::Optional] << " - completed=" << completed[Requirement::Optional]
         << "\nPercentage=" << static_cast<float>(downloaded) / static_cast<float>(total) << " (" << downloaded
         << " / " << total << " ) ";
    PagoraUtils::Logger::logInfo(text.str(), kTag, __LINE__, kInfo);

    const GroupStatusEnum r = status[Requirement::Required];
    const GroupStatusEnum p = status[Requirement::Preferred];
    const GroupStatusEnum d = status[Requirement::Deferred];
    const GroupStatusEnum o = status[Requirement::Optional];
    if (r == GroupStatusEnum::CANCEL) return ContentStatusEnum::CANCEL;
    if (r == GroupStatusEnum::PAUSED) return ContentStatusEnum::PAUSED;
    if (r == GroupStatusEnum::ERROR) return ContentStatusEnum::ERROR;
    if (r != GroupStatusEnum::SUCCEEDED) return ContentStatusEnum::DOWNLOADING;
    if (p == GroupStatusEnum::CANCEL) return ContentStatusEnum::CANCEL;
    if (p == GroupStatusEnum::PAUSED) return ContentStatusEnum::PAUSED;
    if (p == GroupStatusEnum::ERROR) return ContentStatusEnum::ERROR;
    if (p != GroupStatusEnum::SUCCEEDED) return ContentStatusEnum::DOWNLOADING;

    const bool fixedLayout = hasRequiredGroup && formatTypeHelper_->IsFixedLayout(required);
    switch (d) {
        case GroupStatusEnum::CANCEL:
            return ContentStatusEnum::CANCEL;
        case GroupStatusEnum::SUCCEEDED:
            if (!catalogUpdated_) {
                UpdateCCDB().UpdateBookDownloadStatus(cdeKey_, cdeType_);
                catalogUpdated_ = true;
            }
            return o == GroupStatusEnum::SUCCEEDED ? ContentStatusEnum::SUCCEEDED
                                                   : ContentStatusEnum::SUCCEEDED_INCOMPLETE;
        case GroupStatusEnum::PAUSED:
            return fixedLayout ? ContentStatusEnum::PAUSED : ContentStatusEnum::PAUSED_OPENABLE;
        case GroupStatusEnum::ERROR:
            return fixedLayout ? ContentStatusEnum::ERROR : ContentStatusEnum::ERROR_OPENABLE;
        default:
            return fixedLayout ? ContentStatusEnum::DOWNLOADING : ContentStatusEnum::DOWNLOADING_OPENABLE;
    }
}

bool ContentStateManager::IsDownloadFinished() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return IsDownloadFinishedLocked();
}

bool ContentStateManager::IsCompleted() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return ending_ == Ending::Completed;
}

bool ContentStateManager::IsCancelled() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return ending_ == Ending::Cancelled;
}

bool ContentStateManager::IsDownloadFinishedLocked() const {
    const ContentStatusEnum status = overallState_->GetContentStatus();
    if (!IsFinalContentStatus(status)) {
        return false;
    }
    auto countOf = [this](Requirement r) -> std::int64_t {
        const auto it = requirementCounts_.find(r);
        return it != requirementCounts_.end() ? it->second : 0;
    };
    auto registeredOf = [this](Requirement r) -> std::int64_t {
        const auto it = responseGroups_.find(r);
        return it != responseGroups_.end() ? static_cast<std::int64_t>(it->second.size()) : 0;
    };
    auto allFinal = [](const ResponseMap& group) {
        for (const auto& entry : group) {
            if (!entry.second || !IsTransferStatusFinal(entry.second->GetFileTransferStatus())) {
                return false;
            }
        }
        return true;
    };
    switch (status) {
        case ContentStatusEnum::SUCCEEDED:
            return true;
        case ContentStatusEnum::CANCEL:
        case ContentStatusEnum::ERROR:
        case ContentStatusEnum::ERROR_OPENABLE:
            // A group with fewer responses than assets is still being
            // submitted (perhaps not yet begun): ending now would clean up
            // before its files are written.
            for (const auto& expected : requirementCounts_) {
                if (registeredOf(expected.first) < expected.second) {
                    return false;
                }
            }
            for (const auto& group : responseGroups_) {
                const bool skipResponses =
                    status == ContentStatusEnum::ERROR_OPENABLE && group.first == Requirement::Required;
                if (!skipResponses && !allFinal(group.second)) {
                    return false;
                }
            }
            return true;
        case ContentStatusEnum::ERROR_SUCCEEDED_INCOMPLETE: {
            const auto group = responseGroups_.find(Requirement::Optional);
            return registeredOf(Requirement::Optional) >= countOf(Requirement::Optional) &&
                   (group == responseGroups_.end() || allFinal(group->second));
        }
        default:
            return false;
    }
}

void ContentStateManager::NotifyStateChange(std::shared_ptr<ftm::FileTransferStatus> status) {
    ContentStateUpdateHandler::GetInstance()->HandleContentStateUpdate(std::move(status), this);
}

bool ContentStateManager::MarkCancelled() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (ending_ != Ending::None) {
        return false;
    }
    overallState_->SetContentStatus(ContentStatusEnum::CANCEL);
    ending_ = Ending::Cancelled;
    return true;
}

void ContentStateManager::UpdateContentState(std::shared_ptr<ContentState> state) {
    if (!state) {
        return;
    }
    std::lock_guard<std::mutex> serial(mutex_);
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (ending_ != Ending::None) {
            return;
        }
        if (overallState_->GetContentStatus() == ContentStatusEnum::CANCEL) {
            state->SetContentStatus(ContentStatusEnum::CANCEL);
        }
        overallState_ = std::move(state);
        if (IsDownloadFinishedLocked()) {
            ending_ = Ending::Completed;
        }
    }
    ContentStateUpdateHandler::GetInstance()->HandleContentStateUpdate(nullptr, this);
}

}  // namespace cdm
