// A request to cancel a book's download. A value; immutable.
#ifndef PNCDM_CANCELPAYLOAD_H
#define PNCDM_CANCELPAYLOAD_H

#include <string>

namespace pncdm {

class CancelPayload {
public:
    CancelPayload(const std::string& cde_key, const std::string& cde_type);

    std::string GetCdeKey() const;
    std::string GetCdeType() const;

    // "cde_key = K, cde_type = T".
    std::string toString() const;

private:
    std::string cde_key;
    std::string cde_type;
};

}  // namespace pncdm

#endif  // PNCDM_CANCELPAYLOAD_H
