#include "pncdm/CancelPayload.h"

namespace pncdm {

CancelPayload::CancelPayload(const std::string& cde_key, const std::string& cde_type)
    : cde_key(cde_key), cde_type(cde_type) {}

std::string CancelPayload::GetCdeKey() const { return cde_key; }
std::string CancelPayload::GetCdeType() const { return cde_type; }

std::string CancelPayload::toString() const { return "cde_key = " + cde_key + ", cde_type = " + cde_type; }

}  // namespace pncdm
