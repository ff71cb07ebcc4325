// The transfer listener of one asset of a book: drops a failed optional or
// preferred asset from the book's expectations and hands every status of
// the transfer to the book's state manager.
// Thread-safe: reports of one transfer may arrive on several threads at
// once; only the submission window below is shared, under a mutex.
#ifndef CDM_ASSETTRANSFERLISTENER_H
#define CDM_ASSETTRANSFERLISTENER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftm/FileTransferListener.h"
#include "pncdm/AssetRequirementEnum.h"

namespace cdm {

class ContentStateManager;

class AssetTransferListener : public ftm::FileTransferListener {
public:
    // Keeps only a weak reference: the listener never keeps the book's
    // manager alive once its worker is gone. `expectedBytes` is the asset's
    // size from the manifest (Asset::GetSize); one that pncdm::IsSizeKnown
    // refuses (none, or at the reader's limit) decides nothing.
    AssetTransferListener(const std::weak_ptr<ContentStateManager>& manager, const std::string& assetKey,
                          pncdm::AssetRequirementEnum requirement, std::int64_t expectedBytes = 0);
    ~AssetTransferListener() = default;

    // With the manager gone: one info line, the status is discarded.
    // Otherwise a "not modified" answer for an asset whose file is not in
    // place (ContentReplacer::IsAssetInPlace, of the expected size when one
    // is known), and a completed transfer whose body is not whole (IsWhole),
    // become failed ones, with an error line; then the asset is dropped when
    // its requirement allows, and the status is passed on. A completed transfer failed or dropped here has
    // its download file removed before the status is passed on, whatever
    // its requirement: nothing places it. Never throws.
    void OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) override;

    // Around the submission of this asset's transfer, on the submitting
    // thread. A status delivered meanwhile on that thread is the transfer
    // client's answer to a refused enqueue (the daemon's reports come on
    // threads of their own): it is held, and EndSubmission passes it on,
    // except for a Required asset whose enqueue was refused. Such a book is
    // cancelled by its worker, and the cancel's event must be its only
    // final one, with no ERROR shown before it.
    void BeginSubmission();
    void EndSubmission(bool accepted);

    // The text logged for a dropped asset.
    static std::string DescribeStatus(const ftm::FileTransferStatus& status, pncdm::AssetRequirementEnum requirement);

private:
    void Forward(std::shared_ptr<ftm::FileTransferStatus> status);

    std::mutex submissionMutex_;
    bool submitting_ = false;
    std::thread::id submitter_;
    std::vector<std::shared_ptr<ftm::FileTransferStatus>> held_;

    // Whether the file an earlier download placed for the asset is still
    // there; true when the manager knows no request of the asset.
    bool IsInPlace(ContentStateManager& manager) const;
    // Whether the body of a completed transfer is whole. Where HTTP marked
    // its end (the report's total length met: a declared length, or the
    // last chunk) it is, and where the manifest's size is not known; a body
    // that only the server's closing ended is whole when it has that size.
    // A length that differs from the known size is logged either way.
    bool IsWhole(const ftm::FileTransferStatus& status) const;
    // Removes the asset's downloaded file, if there is one; called before
    // the asset is dropped, while the manager still knows its path.
    void RemoveDownload(ContentStateManager& manager) const;

    std::weak_ptr<ContentStateManager> manager_;
    std::string assetKey_;
    pncdm::AssetRequirementEnum requirement_;
    std::int64_t expectedBytes_;
};

}  // namespace cdm

#endif  // CDM_ASSETTRANSFERLISTENER_H
