#include "cdm/AssetMetadata.h"

namespace cdm {

AssetMetadata::AssetMetadata(const std::string& assetKey, const std::string& eTag, const std::string& lastModified)
    : assetKey(assetKey), eTag(eTag), lastModified(lastModified) {}

AssetMetadata::~AssetMetadata() = default;

std::string AssetMetadata::GetAssetKey() const { return assetKey; }
std::string AssetMetadata::GetETag() const { return eTag; }
std::string AssetMetadata::GetLastModified() const { return lastModified; }

}  // namespace cdm
