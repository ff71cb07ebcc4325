#include "cdm/FormatTypeHelper.h"

#include <cJSON.h>

#include "PagoraUtils/Logger.h"
#include "pncdm/AssetTypeEnum.h"
#include "SmallFile.h"

namespace cdm {

namespace {
const char* const kTag = "FormatTypeHelper";
constexpr int kError = 10;
}  // namespace

bool FormatTypeHelper::IsFixedLayout(const ResponseMap& required) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answered_) {
        return fixedLayout_;
    }
    std::string metadataPath;
    std::string voucherPath;
    std::string mainBasePath;
    CollectRequiredAssetPaths(required, metadataPath, voucherPath, mainBasePath);
    if (metadataPath.empty() || voucherPath.empty() || mainBasePath.empty()) {
        PagoraUtils::Logger::logError("Required assets were not present into the file transfer response map", kTag,
                                      __LINE__, kError);
        return false;
    }
    fixedLayout_ = IsFixedLayoutBook(metadataPath, voucherPath, mainBasePath);
    answered_ = true;
    return fixedLayout_;
}

void FormatTypeHelper::CollectRequiredAssetPaths(const ResponseMap& required, std::string& metadataPath,
                                                 std::string& voucherPath, std::string& mainBasePath) {
    const auto& types = pncdm::AssetTypeByName();
    for (const auto& entry : required) {
        const auto request = entry.second ? entry.second->GetFileTransferRequest() : nullptr;
        if (!request) {
            continue;
        }
        const auto clientData = request->GetClientData();
        const auto assetType = clientData.find("assettype");
        if (assetType == clientData.end()) {
            continue;
        }
        const auto type = types.find(assetType->second);
        if (type == types.end()) {
            continue;
        }
        switch (type->second) {
            case pncdm::AssetTypeEnum::PAGORA_MAIN_METADATA:
                metadataPath = request->GetPath();
                break;
            case pncdm::AssetTypeEnum::DRM_VOUCHER:
                voucherPath = request->GetPath();
                break;
            case pncdm::AssetTypeEnum::PAGORA_MAIN_BASE:
                mainBasePath = request->GetPath();
                break;
            default:
                break;
        }
    }
}

bool FormatTypeHelper::IsFixedLayoutBook(const std::string& metadataPath, const std::string&, const std::string&) {
    // The metadata is a downloaded file: read it only when it is a regular
    // file of a sane size, opened without following a planted link.
    std::string text;
    ReadSmallFile(metadataPath, false, text);
    cJSON* json = cJSON_ParseWithLength(text.data(), text.size());
    const bool fixed = cJSON_IsObject(json) && cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(json, "fixedLayout"));
    cJSON_Delete(json);
    return fixed;
}

}  // namespace cdm
