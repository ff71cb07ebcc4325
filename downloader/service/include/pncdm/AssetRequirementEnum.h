// How much a book needs an asset, with its name tables.
// Thread-safe: the tables are built before main runs and never change.
#ifndef PNCDM_ASSETREQUIREMENTENUM_H
#define PNCDM_ASSETREQUIREMENTENUM_H

#include <cstdint>
#include <map>
#include <string>

namespace pncdm {

// 4 and 5 are valid values without a name: the state manager uses 4 for
// "every requirement group at once" and the request builder ranks 5.
enum class AssetRequirementEnum : std::uint8_t {
    Required = 0,
    Optional = 1,
    Preferred = 2,
    Deferred = 3,
};

// Name to value, matched exactly: "required" is not a requirement name.
const std::map<std::string, AssetRequirementEnum>& AssetRequirementByName();

// Value to name; 4, 5 and every other value without a row are absent.
const std::map<AssetRequirementEnum, std::string>& AssetRequirementNames();

}  // namespace pncdm

#endif  // PNCDM_ASSETREQUIREMENTENUM_H
