#include "pncdm/ActiveQueryPayload.h"

namespace pncdm {

ActiveQueryPayload::ActiveQueryPayload(const std::string& cde_key, const std::string& cde_type)
    : cde_key(cde_key), cde_type(cde_type) {}

std::string ActiveQueryPayload::GetCdeKey() const { return cde_key; }
std::string ActiveQueryPayload::GetCdeType() const { return cde_type; }

std::string ActiveQueryPayload::toString() const { return "cde_key = " + cde_key + ", cde_type = " + cde_type; }

}  // namespace pncdm
