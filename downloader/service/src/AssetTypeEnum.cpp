#include "pncdm/AssetTypeEnum.h"

namespace pncdm {

// Function-local statics keep a static object of another file that reads a
// table from seeing it before it is built.
const std::map<std::string, AssetTypeEnum>& AssetTypeByName() {
    static const std::map<std::string, AssetTypeEnum> table{
        {"PAGORA_USER_ANOT", AssetTypeEnum::PAGORA_USER_ANOT},
        {"DRM_VOUCHER", AssetTypeEnum::DRM_VOUCHER},
        {"PAGORA_MAIN_IMG", AssetTypeEnum::PAGORA_MAIN_IMG},
        {"PAGORA_MAIN_BASE", AssetTypeEnum::PAGORA_MAIN_BASE},
        {"MANIFEST", AssetTypeEnum::MANIFEST},
        {"UNKNOWN_ASSET", AssetTypeEnum::UNKNOWN_ASSET},
        {"PAGORA_MAIN_ATTACHABLE", AssetTypeEnum::PAGORA_MAIN_ATTACHABLE},
        {"PAGORA_MAIN_METADATA", AssetTypeEnum::PAGORA_MAIN_METADATA},
    };
    return table;
}

const std::map<AssetTypeEnum, std::string>& AssetTypeNames() {
    static const std::map<AssetTypeEnum, std::string> table{
        {AssetTypeEnum::PAGORA_USER_ANOT, "PAGORA_USER_ANOT"},
        {AssetTypeEnum::DRM_VOUCHER, "DRM_VOUCHER"},
        {AssetTypeEnum::PAGORA_MAIN_IMG, "PAGORA_MAIN_IMG"},
        {AssetTypeEnum::PAGORA_MAIN_BASE, "PAGORA_MAIN_BASE"},
        {AssetTypeEnum::MANIFEST, "MANIFEST"},
        {AssetTypeEnum::UNKNOWN_ASSET, "UNKNOWN_ASSET"},
        {AssetTypeEnum::PAGORA_MAIN_ATTACHABLE, "PAGORA_MAIN_ATTACHABLE"},
        {AssetTypeEnum::PAGORA_MAIN_METADATA, "PAGORA_MAIN_METADATA"},
    };
    return table;
}

namespace {
// Built while the program loads, so no request ever pays for it.
[[maybe_unused]] const bool tablesBuilt = (AssetTypeByName(), AssetTypeNames(), true);
}  // namespace

}  // namespace pncdm
