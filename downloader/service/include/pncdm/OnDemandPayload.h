// A request to fetch one asset of a book at once. A value; immutable.
#ifndef PNCDM_ONDEMANDPAYLOAD_H
#define PNCDM_ONDEMANDPAYLOAD_H

#include <string>

namespace pncdm {

class OnDemandPayload {
public:
    // Copies every text; `book_path` is empty when the request had none.
    OnDemandPayload(const std::string& cde_key, const std::string& cde_type, const std::string& asset_id,
                    const std::string& book_path);

    std::string GetCdeKey() const;
    std::string GetCdeType() const;
    std::string GetAssetId() const;
    std::string GetBookPath() const;

    // "cde_key = K, cde_type = T, asset_id = A, book_path = P".
    std::string toString() const;

private:
    std::string cde_key;
    std::string cde_type;
    std::string asset_id;
    std::string book_path;
};

}  // namespace pncdm

#endif  // PNCDM_ONDEMANDPAYLOAD_H
