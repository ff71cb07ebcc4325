#include "cdm/FormatTypeHelper.h"

#include <cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PagoraUtils/Logger.h"
#include "pncdm/AssetTypeEnum.h"

namespace cdm {

namespace {
const char* const kTag = "FormatTypeHelper";
constexpr int kError = 10;
constexpr off_t kMaxMetadataBytes = 16 * 1024 * 1024;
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
    const int fd = open(metadataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxMetadataBytes) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = read(fd, &text[done], text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
    }
    close(fd);
    cJSON* json = cJSON_ParseWithLength(text.data(), text.size());
    const bool fixed = cJSON_IsObject(json) && cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(json, "fixedLayout"));
    cJSON_Delete(json);
    return fixed;
}

}  // namespace cdm
