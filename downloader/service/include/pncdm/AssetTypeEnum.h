// The type of one asset of a book, with its name tables. The values are
// fixed: they are stored in download metadata and compared as numbers.
// Thread-safe: the tables are built before main runs and never change.
#ifndef PNCDM_ASSETTYPEENUM_H
#define PNCDM_ASSETTYPEENUM_H

#include <cstdint>
#include <map>
#include <string>

namespace pncdm {

enum class AssetTypeEnum : std::uint8_t {
    PAGORA_USER_ANOT = 0,
    DRM_VOUCHER = 1,
    PAGORA_MAIN_IMG = 2,
    PAGORA_MAIN_BASE = 3,
    MANIFEST = 4,
    UNKNOWN_ASSET = 5,
    PAGORA_MAIN_ATTACHABLE = 6,
    PAGORA_MAIN_METADATA = 7,
};

// Name to value, matched exactly (case matters). A name outside the table
// is absent; what that means is the caller's rule.
const std::map<std::string, AssetTypeEnum>& AssetTypeByName();

// Value to name; a value without a row is absent.
const std::map<AssetTypeEnum, std::string>& AssetTypeNames();

}  // namespace pncdm

#endif  // PNCDM_ASSETTYPEENUM_H
