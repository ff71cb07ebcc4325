// One stored entry of a book's download metadata: the validators the
// content server gave one asset. A plain copyable record; safe to read from
// several threads at once.
#ifndef CDM_ASSETMETADATA_H
#define CDM_ASSETMETADATA_H

#include <string>

namespace cdm {

class AssetMetadata {
public:
    AssetMetadata(const std::string& assetKey, const std::string& eTag, const std::string& lastModified);
    virtual ~AssetMetadata();
    AssetMetadata(const AssetMetadata&) = default;
    AssetMetadata& operator=(const AssetMetadata&) = default;

    std::string GetAssetKey() const;
    // Empty when none was stored.
    std::string GetETag() const;
    std::string GetLastModified() const;

private:
    std::string assetKey;
    std::string eTag;
    std::string lastModified;
};

}  // namespace cdm

#endif  // CDM_ASSETMETADATA_H
