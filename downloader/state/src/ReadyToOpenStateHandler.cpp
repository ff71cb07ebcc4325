#include "cdm/ReadyToOpenStateHandler.h"

#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "cdm/ContentStateManager.h"
#include "pncdm/ContentReplacer.h"
#include "pncdm/DownloadManagerTransportInterface.h"

namespace cdm {

namespace {
const char* const kTag = "ReadyToOpenStateHandler";
constexpr int kError = 10;
constexpr int kNotModified = 304;

using Placement = pncdm::ContentReplacer::Placement;

// Discards a download the server answered as unchanged: the file already in
// place stays. Anything else is moved into place, and noted as new content
// in place; a failed move is logged by the replacer and not retried.
Placement Finalise(pncdm::ContentReplacer& replacer, const std::shared_ptr<ftm::FileTransferResponse>& response,
                   PlacedFiles& placed) {
    const auto request = response->GetFileTransferRequest();
    const auto status = response->GetFileTransferStatus();
    if (status && status->GetFileTransferResponseCode() == kNotModified) {
        replacer.RemoveFile(request ? request->GetPath() : std::string());
        return Placement::Placed;
    }
    if (!request) {
        return Placement::Failed;
    }
    const Placement placement = replacer.PlaceAsset(status, request);
    if (placement == Placement::Placed) {
        placed.AddAsset(request->GetDedupKey());
    }
    return placement;
}

// Hands what a run made, and the earlier files it replaced, to the book's
// record when the run ends, also when an exception ends it, so that the
// download's end can remove the one and put back or discard the other.
class RecordPlacement {
public:
    RecordPlacement(pncdm::ContentReplacer& replacer, ContentStateManager& manager)
        : replacer_(replacer), manager_(manager) {}
    ~RecordPlacement() {
        try {
            manager_.GetPlacedFiles()->Add(replacer_.CreatedPaths());
            manager_.GetPlacedFiles()->AddKept(replacer_.KeptCopies());
        } catch (...) {
        }
    }
    RecordPlacement(const RecordPlacement&) = delete;
    RecordPlacement& operator=(const RecordPlacement&) = delete;

private:
    pncdm::ContentReplacer& replacer_;
    ContentStateManager& manager_;
};
}  // namespace

void ReadyToOpenStateHandler::OnStateChange(std::shared_ptr<ftm::FileTransferStatus>, ContentStateManager* manager) {
    if (manager == nullptr) {
        return;
    }
    pncdm::ContentReplacer replacer(manager->GetCdeKey(), manager->GetCdeType(), manager->GetBasePath());
    const RecordPlacement record(replacer, *manager);
    const auto placed = manager->GetPlacedFiles();
    const auto mark = placed->Mark(manager->GetCdeKey());
    replacer.SetPlacementMark(mark);
    // The book file under an earlier extension's name is the file the main
    // book replaces, whatever else the download brings: a reader would
    // otherwise list the book twice.
    replacer.ReplaceOtherNamesOfTheBook(true);

    const auto manifest = manager->GetManifestAsset();
    if (manifest && !manager->IsManifestMoved()) {
        std::string sdrPath;
        if (replacer.ReplaceManifest(*manifest, sdrPath)) {
            manager->SetManifestMoved(true);
        } else {
            PagoraUtils::Logger::logError("Unable to move manifest asset to final location", kTag, __LINE__, kError);
        }
        manager->GetContentState()->SetFinalBookPath(sdrPath);
    }

    std::shared_ptr<ftm::FileTransferResponse> mainBook;
    std::string mainBookKey;
    for (const auto& [response, key] : manager->GetCompletedResponsesWithKeys()) {
        if (manager->IsAssetMoved(key)) {
            continue;
        }
        const auto request = response->GetFileTransferRequest();
        const auto clientData = request ? request->GetClientData() : std::map<std::string, std::string>();
        // Without an "assettype" the asset is ordinary: the replacer refuses it.
        const auto assetType = clientData.find("assettype");
        if (assetType != clientData.end() && assetType->second == "PAGORA_MAIN_BASE") {
            // The book file goes after its sidecar files, so that a reader
            // opening it finds them in place.
            mainBook = response;
            mainBookKey = key;
            continue;
        }
        // A book that has failed ends ERROR: nothing more of it replaces a
        // file of the copy in place, and the downloads are removed at its end.
        if (!placed->IsBookFailed()) {
            const Placement placement = Finalise(replacer, response, *placed);
            if (placement != Placement::Placed) {
                manager->SetPlacementFailed();
            }
            // An annotation without a household profile to name it, like
            // any asset the book can do without, is left out; it is fetched
            // again next time.
            if (placement == Placement::Failed && manager->IsRequired(key)) {
                PagoraUtils::Logger::logError("Required asset " + key + " could not be placed", kTag, __LINE__,
                                              kError);
                placed->SetBookFailed();
            }
        }
        manager->MarkAssetMoved(key);
    }

    if (mainBook) {
        const auto status = mainBook->GetFileTransferStatus();
        if (!placed->IsBookFailed()) {
            if (Finalise(replacer, mainBook, *placed) != Placement::Placed) {
                manager->SetPlacementFailed();
                placed->SetBookFailed();
            } else if (status && status->GetFileTransferResponseCode() == kNotModified) {
                pncdm::DownloadManagerTransportInterface::GetInstance()->InvokeScanner(
                    manager->GetContentState()->GetFinalBookPath());
            }
        }
        manager->MarkAssetMoved(mainBookKey);
    }

    // The data was flushed before its transfer completed; the new names are
    // not durable until their folders are, and a book must not be reported
    // finished while a power cut could still take it away.
    if (!replacer.SyncPlacedFolders()) {
        manager->SetPlacementFailed();
        placed->SetBookFailed();
    }
    const auto state = manager->GetContentState();
    if (!state->IsTerminal()) {
        return;
    }
    if (manifest && !manager->IsManifestMoved()) {
        // Tried at every run until the end. The manifest in place is the
        // earlier copy's, which does not describe the new files: the book
        // ends as any whose Required file could not be placed, its earlier
        // copy whole again.
        PagoraUtils::Logger::logError("The manifest could not be placed", kTag, __LINE__, kError);
        manager->SetPlacementFailed();
        placed->SetBookFailed();
    }
    // Settled before the final status goes out: a book reported done stays
    // as placed after a kill, and a failed one is put back, by its end or,
    // after a kill, by the next start.
    if (!placed->IsBookFailed() && !mark->Clear()) {
        manager->SetPlacementFailed();
        placed->SetBookFailed();
    }
    if (placed->IsBookFailed()) {
        // Without a Required file the book cannot be opened: it ends as a
        // failed download, whose clean-up removes what this one placed.
        PagoraUtils::Logger::logError("Book files could not be placed", kTag, __LINE__, kError);
        state->SetContentStatus(ContentStatusEnum::ERROR);
    }
}

void ReadyToOpenStateHandler::EndPlacement(ContentStateManager& manager) {
    const ContentStatusEnum status = manager.GetContentState()->GetContentStatus();
    pncdm::ContentReplacer replacer(manager.GetCdeKey(), manager.GetCdeType(), manager.GetBasePath());
    const auto placed = manager.GetPlacedFiles();
    const auto mark = placed->Mark(manager.GetCdeKey());
    replacer.SetPlacementMark(mark);
    if (status == ContentStatusEnum::ERROR || status == ContentStatusEnum::CANCEL) {
        // A book that cannot be opened is not left half placed, and a
        // cancel takes back its whole download: the copy that was in place
        // before is whole again, not one of two revisions.
        if (!replacer.UndoDownload(manager.GetAllDownloadPaths(), placed->Created(), placed->Kept())) {
            PagoraUtils::Logger::logError("The earlier copy of the book could not all be put back", kTag, __LINE__,
                                          kError);
            // A kept file whose name stands empty goes back at the next
            // start, which must then look in this base path.
            placed->SetUnsettled();
        }
        // What is in place is the earlier copy, which its stored validators
        // describe; a file that could not be put back is fetched again.
        placed->ForgetAssets();
        return;
    }
    // A finished transfer whose file was left out (it could not be placed,
    // or it finished while the book could not be opened) is never placed
    // now; a placed one has no download file left.
    std::vector<std::string> finished;
    for (const auto& response : manager.GetCompletedResponses()) {
        if (const auto request = response->GetFileTransferRequest()) {
            finished.push_back(request->GetPath());
        }
    }
    replacer.RemoveTempFiles(finished);
    // The new files stay: without the mark, a kill from here leaves them.
    mark->Clear();
    replacer.DiscardKept(placed->Kept());
    replacer.DiscardNewFileRecords(placed->Created());
}

}  // namespace cdm
