#include "pncdm/AssetRequirementEnum.h"

namespace pncdm {

const std::map<std::string, AssetRequirementEnum>& AssetRequirementByName() {
    static const std::map<std::string, AssetRequirementEnum> table{
        {"Required", AssetRequirementEnum::Required},
        {"Optional", AssetRequirementEnum::Optional},
        {"Preferred", AssetRequirementEnum::Preferred},
        {"Deferred", AssetRequirementEnum::Deferred},
    };
    return table;
}

const std::map<AssetRequirementEnum, std::string>& AssetRequirementNames() {
    static const std::map<AssetRequirementEnum, std::string> table{
        {AssetRequirementEnum::Required, "Required"},
        {AssetRequirementEnum::Optional, "Optional"},
        {AssetRequirementEnum::Preferred, "Preferred"},
        {AssetRequirementEnum::Deferred, "Deferred"},
    };
    return table;
}

namespace {
[[maybe_unused]] const bool tablesBuilt = (AssetRequirementByName(), AssetRequirementNames(), true);
}  // namespace

}  // namespace pncdm
