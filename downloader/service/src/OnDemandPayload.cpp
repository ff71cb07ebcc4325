#include "pncdm/OnDemandPayload.h"

namespace pncdm {

OnDemandPayload::OnDemandPayload(const std::string& cde_key, const std::string& cde_type,
                                 const std::string& asset_id, const std::string& book_path)
    : cde_key(cde_key), cde_type(cde_type), asset_id(asset_id), book_path(book_path) {}

std::string OnDemandPayload::GetCdeKey() const { return cde_key; }
std::string OnDemandPayload::GetCdeType() const { return cde_type; }
std::string OnDemandPayload::GetAssetId() const { return asset_id; }
std::string OnDemandPayload::GetBookPath() const { return book_path; }

std::string OnDemandPayload::toString() const {
    return "cde_key = " + cde_key + ", cde_type = " + cde_type + ", asset_id = " + asset_id +
           ", book_path = " + book_path;
}

}  // namespace pncdm
