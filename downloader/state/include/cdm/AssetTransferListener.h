// The transfer listener of one asset of a book: drops a failed optional or
// preferred asset from the book's expectations and hands every status of
// the transfer to the book's state manager.
// Thread-safe: reports of one transfer may arrive on several threads at
// once; the listener keeps no state that they change.
#ifndef CDM_ASSETTRANSFERLISTENER_H
#define CDM_ASSETTRANSFERLISTENER_H

#include <cstdint>
#include <memory>
#include <string>

#include "ftm/FileTransferListener.h"
#include "pncdm/AssetRequirementEnum.h"

namespace cdm {

class ContentStateManager;

class AssetTransferListener : public ftm::FileTransferListener {
public:
    // Keeps only a weak reference: the listener never keeps the book's
    // manager alive once its worker is gone. `expectedBytes` is the asset's
    // size from the manifest; 0 (or below) when it gives none.
    AssetTransferListener(const std::weak_ptr<ContentStateManager>& manager, const std::string& assetKey,
                          pncdm::AssetRequirementEnum requirement, std::int64_t expectedBytes = 0);
    ~AssetTransferListener() = default;

    // With the manager gone: one info line, the status is discarded.
    // Otherwise a completed transfer whose length differs from the expected
    // size (when one is known) becomes a failed one, with an error line;
    // then the asset is dropped when its requirement allows, and the status
    // is passed on. Never throws.
    void OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) override;

    // The text logged for a dropped asset.
    static std::string DescribeStatus(const ftm::FileTransferStatus& status, pncdm::AssetRequirementEnum requirement);

private:
    // Removes the asset's downloaded file, if there is one.
    void RemoveDownload(ContentStateManager& manager) const;

    std::weak_ptr<ContentStateManager> manager_;
    std::string assetKey_;
    pncdm::AssetRequirementEnum requirement_;
    std::int64_t expectedBytes_;
};

}  // namespace cdm

#endif  // CDM_ASSETTRANSFERLISTENER_H
