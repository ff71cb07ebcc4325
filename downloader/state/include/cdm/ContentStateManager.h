// Everything the download service knows about one book while it downloads:
// the book's keys and base path, the todo item to report to, each asset's
// transfer response grouped by requirement, the expected counts and bytes,
// and the book's overall ContentState. Asset reports are folded in here and
// the book's status is recomputed and dispatched.
//
// A book's download ends once: either a dispatch finds it finished (its
// completion steps are then that dispatch's) or a cancel takes it over
// (the cancel then sends the one final event itself). The status is decided
// and written in one step under the data lock, so a cancel landing while a
// report is being folded in is never overwritten, and after the end no
// report, failure record or cancel changes the book or dispatches again.
//
// Thread-safety: thread-safe. RemoveAsset, UpdateAssetStatus and
// UpdateContentState are serialised by the manager's mutex, which the last
// two hold across the dispatch, so one book's dispatches never overlap and
// go out in the order of their decisions. Every other operation takes only
// a short data lock that is never held while calling out, so the dispatch
// (and a cancel issued from inside it) may call them on its own thread.
#ifndef CDM_CONTENTSTATEMANAGER_H
#define CDM_CONTENTSTATEMANAGER_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cdm/ContentState.h"
#include "cdm/ContentStatusEnum.h"
#include "cdm/GroupStatusEnum.h"
#include "cdm/PlacedFiles.h"
#include "ftm/FileTransferResponse.h"
#include "ftm/FileTransferStatus.h"
#include "pncdm/AssetRequirementEnum.h"
#include "pncdm/ManifestAsset.h"
#include "pncdm/TodoItem.h"

namespace cdm {

class FormatTypeHelper;

class ContentStateManager {
public:
    using ResponseMap = std::map<std::string, std::shared_ptr<ftm::FileTransferResponse>>;

    // Adopts `todoItem` (may be null), also when construction fails. The
    // overall state carries this book's cdeKey and cdeType.
    ContentStateManager(const std::string& cdeKey, const std::string& cdeType, const std::string& basePath,
                        pncdm::TodoItem* todoItem);
    // Logs "destructor called".
    ~ContentStateManager();
    ContentStateManager(const ContentStateManager&) = delete;
    ContentStateManager& operator=(const ContentStateManager&) = delete;

    std::string GetBasePath() const;
    std::string GetCdeKey() const;
    std::string GetCdeType() const;
    // The overall state, shared, not copied.
    std::shared_ptr<ContentState> GetContentState() const;
    // The todo item of the request that started the download; empty for a
    // download without a todo request.
    std::shared_ptr<pncdm::TodoItem> GetTodoItem() const;
    // Adds the todo item of a later request for this book to those told the
    // book's outcome, after the ones before it. When the outcome has already
    // been reported, `item` is told it at once, after the others. A null
    // item adds nothing.
    void AdoptTodoItem(std::shared_ptr<pncdm::TodoItem> item);
    // Queues the book's outcome on the TodoReportSender for every todo item,
    // in the order they came, and keeps it for items adopted later. Once per
    // download: a later call does nothing. Never waits on the todo service.
    void ReportTodoOutcome(const std::string& description, int status);
    // Empty until the worker stores one (on-demand downloads never do).
    std::shared_ptr<pncdm::ManifestAsset> GetManifestAsset() const;
    void SetManifestAsset(std::shared_ptr<pncdm::ManifestAsset> manifestAsset);
    void SetTotalBytes(std::int64_t totalBytes);
    // Replaces the counts; the overall state's has-preferred flag follows the
    // Preferred count.
    void SetRequirementCounts(const std::map<pncdm::AssetRequirementEnum, std::int32_t>& counts);

    // Stores the response under its request's dedup key in the group of
    // `requirement`, replacing an earlier one. A response without a request
    // is stored under the empty key.
    void AddFileTransferResponse(std::shared_ptr<ftm::FileTransferResponse> response,
                                 pncdm::AssetRequirementEnum requirement);
    // Requirement 4 searches every group in order. For another requirement
    // without a group: an error line and empty. Empty when the key is absent.
    std::shared_ptr<ftm::FileTransferResponse> GetFileTransferResponse(const std::string& dedupKey,
                                                                       pncdm::AssetRequirementEnum requirement);

    // Over every stored response: groups in requirement order, keys in order.
    std::vector<std::int32_t> GetAllFileTransferIds() const;
    std::vector<std::string> GetAllDownloadPaths() const;
    // The responses whose stored status has code 8 (not 304), same order.
    std::vector<std::shared_ptr<ftm::FileTransferResponse>> GetCompletedResponses() const;
    std::vector<std::pair<std::shared_ptr<ftm::FileTransferResponse>, std::string>>
    GetCompletedResponsesWithKeys() const;

    // Whether an asset of the Required group is stored under `dedupKey`.
    bool IsRequired(const std::string& dedupKey) const;

    bool IsManifestMoved() const;
    void SetManifestMoved(bool moved);
    // Set, never cleared, once a file of the book could not be placed (it
    // is fetched again next time: its recorded validators, if any, are still
    // those of the file in place).
    bool IsPlacementFailed() const;
    void SetPlacementFailed();
    // What this download placed; the same object for the manager's life.
    std::shared_ptr<PlacedFiles> GetPlacedFiles() const;
    // Whether the asset stored under `dedupKey` has had its one placing run.
    // Keyed by the asset, not by its transfer id: the daemon may report a
    // transfer complete before the id it gave is stored in the response.
    bool IsAssetMoved(const std::string& dedupKey) const;
    void MarkAssetMoved(const std::string& dedupKey);

    // False for an empty status; else whether its code is 0, 8, 9, 304 or 1000.
    static bool IsTransferStatusFinal(const std::shared_ptr<ftm::FileTransferStatus>& status);

    // Forgets the asset and lowers its requirement's count; always true.
    bool RemoveAsset(const std::string& dedupKey, pncdm::AssetRequirementEnum requirement);
    // Folds one report in, recomputes the book's status and runs the
    // dispatch with the manager's mutex held. A report for an asset whose
    // stored status is already final is ignored, and so is every report once
    // the book's download has ended. Must not be called from the dispatch.
    // An empty status is ignored.
    void UpdateAssetStatus(std::shared_ptr<ftm::FileTransferStatus> status, const std::string& dedupKey,
                           pncdm::AssetRequirementEnum requirement);

    // The status of one group; `completed` receives its completed count.
    GroupStatusEnum GetGroupStatus(const ResponseMap& group, pncdm::AssetRequirementEnum requirement,
                                   std::int32_t& completed);
    // The book's status from its groups. Called by UpdateAssetStatus with the
    // manager's mutex held; asks the catalog once when the Deferred group has
    // succeeded, so it may block on the catalog.
    ContentStatusEnum ComputeOverallStatus();
    // Whether the book's current status and transfers make a finished
    // download (computed afresh from them).
    bool IsDownloadFinished() const;
    // True once a dispatch has found the download finished: the book's
    // status no longer changes and the completion steps are that dispatch's.
    bool IsCompleted() const;
    // True once a cancel has taken the book over (MarkCancelled).
    bool IsCancelled() const;

    // Runs the dispatch for this book.
    void NotifyStateChange(std::shared_ptr<ftm::FileTransferStatus> status);
    // Takes the book over for a cancel: its status becomes CANCEL and no
    // later report or failure record changes it or dispatches. False, and
    // nothing changes, when the download has already ended (completed or
    // cancelled). Dispatches nothing: the cancel sends the final event.
    // Any thread, also from inside a dispatch.
    bool MarkCancelled();
    // Replaces the overall state (the worker's failure record) and
    // dispatches, with the manager's mutex held; a CANCEL status stays
    // CANCEL. Ignored once the download has ended. Must not be called from
    // the dispatch.
    void UpdateContentState(std::shared_ptr<ContentState> state);

private:
    static GroupStatusEnum GroupStatusOf(const ResponseMap& group, std::int32_t expected, std::int32_t& completed);
    // The inner maps in requirement order; caller holds dataMutex_.
    template <typename Visit>
    void ForEachResponse(Visit visit) const;
    // IsDownloadFinished with dataMutex_ held.
    bool IsDownloadFinishedLocked() const;
    // How the download ended, if it has; under dataMutex_.
    enum class Ending { None, Completed, Cancelled };

    // First, so that the item is owned even when a later member fails.
    const std::shared_ptr<pncdm::TodoItem> todoItem_;
    // Under dataMutex_: the todo items of later requests, and the outcome
    // once reported (told to each item adopted after it).
    std::vector<std::shared_ptr<pncdm::TodoItem>> adoptedTodoItems_;
    bool todoReported_ = false;
    std::string todoDescription_;
    int todoStatus_ = 0;
    const std::string basePath_;
    std::shared_ptr<ContentState> overallState_;
    const std::string cdeKey_;
    const std::string cdeType_;
    std::int64_t totalBytes_ = 0;
    std::int64_t downloadedBytes_ = 0;
    std::shared_ptr<pncdm::ManifestAsset> manifestAsset_;
    std::map<pncdm::AssetRequirementEnum, ResponseMap> responseGroups_;
    std::map<pncdm::AssetRequirementEnum, std::int32_t> requirementCounts_;
    // Serialises asset reports and their dispatch.
    std::mutex mutex_;
    // Guards the fields; held only for short stretches without calling out.
    mutable std::mutex dataMutex_;
    bool manifestMoved_ = false;
    bool placementFailed_ = false;
    const std::shared_ptr<PlacedFiles> placedFiles_ = std::make_shared<PlacedFiles>();
    std::set<std::string> movedKeys_;
    std::shared_ptr<FormatTypeHelper> formatTypeHelper_;
    // Only touched under mutex_.
    bool catalogUpdated_ = false;
    // Set once, under dataMutex_; never goes back to None.
    Ending ending_ = Ending::None;
};

}  // namespace cdm

#endif  // CDM_CONTENTSTATEMANAGER_H
