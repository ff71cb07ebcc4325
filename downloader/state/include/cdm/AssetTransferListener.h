// The transfer listener of one asset of a book: drops a failed optional or
// preferred asset from the book's expectations and hands every status of
// the transfer to the book's state manager.
// Thread-safe: reports of one transfer may arrive on several threads at
// once; the listener keeps no state that they change.
#ifndef CDM_ASSETTRANSFERLISTENER_H
#define CDM_ASSETTRANSFERLISTENER_H

#include <memory>
#include <string>

#include "ftm/FileTransferListener.h"
#include "pncdm/AssetRequirementEnum.h"

namespace cdm {

class ContentStateManager;

class AssetTransferListener : public ftm::FileTransferListener {
public:
    // Keeps only a weak reference: the listener never keeps the book's
    // manager alive once its worker is gone.
    AssetTransferListener(const std::weak_ptr<ContentStateManager>& manager, const std::string& assetKey,
                          pncdm::AssetRequirementEnum requirement);
    ~AssetTransferListener() = default;

    // With the manager gone: one info line, the status is discarded.
    // Otherwise drops the asset when its requirement allows, then passes the
    // status on. Never throws.
    void OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) override;

    // The text logged for a dropped asset.
    static std::string DescribeStatus(const ftm::FileTransferStatus& status, pncdm::AssetRequirementEnum requirement);

private:
    std::weak_ptr<ContentStateManager> manager_;
    std::string assetKey_;
    pncdm::AssetRequirementEnum requirement_;
};

}  // namespace cdm

#endif  // CDM_ASSETTRANSFERLISTENER_H
