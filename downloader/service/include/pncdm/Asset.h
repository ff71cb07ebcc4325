// One downloadable asset of a book, as its delivery manifest lists it.
// Immutable once made and shared through shared pointers: safe to read
// from several threads at once. Texts are kept exactly as the manifest
// gave them; whoever builds a file name from one decides what it may hold.
#ifndef PNCDM_ASSET_H
#define PNCDM_ASSET_H

#include <cstdint>
#include <string>

#include "pncdm/AssetRequirementEnum.h"
#include "pncdm/AssetTypeEnum.h"

namespace pncdm {

// The largest size the manifest reader gives (2^31-1): it stands for every
// larger size too, so it says nothing of an asset's length.
constexpr std::int64_t kSizeReadLimit = 2147483647;

// Whether `size` (Asset::GetSize) states the asset's length: false when the
// manifest gave none, one of 0 or below, or one at kSizeReadLimit.
bool IsSizeKnown(std::int64_t size);

class Asset {
public:
    Asset(const std::string& delivery_type, const std::string& endpoint_type, const std::string& url,
          const std::string& id, AssetRequirementEnum requirement, const std::string& response_context,
          const std::string& direct_url, std::int64_t size, std::int64_t expires_after, AssetTypeEnum type);
    virtual ~Asset();

    std::string GetDeliveryType() const;
    std::string GetEndpointType() const;
    std::string GetUrl() const;
    // The asset's key across the whole download service.
    std::string GetId() const;
    AssetRequirementEnum GetRequirement() const;
    std::string GetResponseContext() const;
    std::string GetDirectUrl() const;
    // -1 when the manifest gave no size; kSizeReadLimit for any size the
    // manifest reader cannot hold (beyond 32 bits) as well as for that one.
    std::int64_t GetSize() const;
    // -1 when the manifest gave no optimal endpoint or no expiry.
    std::int64_t GetExpiresAfter() const;
    AssetTypeEnum GetType() const;

private:
    std::string delivery_type_;
    std::string endpoint_type_;
    std::string url_;
    std::string id_;
    AssetRequirementEnum requirement_;
    std::string response_context_;
    std::string direct_url_;
    std::int64_t size_;
    std::int64_t expires_after_;
    AssetTypeEnum type_;
};

}  // namespace pncdm

#endif  // PNCDM_ASSET_H
