// A question whether a book's download is running. Shaped like a cancel
// request but a type of its own, so the two cannot be mixed up.
// A value; immutable.
#ifndef PNCDM_ACTIVEQUERYPAYLOAD_H
#define PNCDM_ACTIVEQUERYPAYLOAD_H

#include <string>

namespace pncdm {

class ActiveQueryPayload {
public:
    ActiveQueryPayload(const std::string& cde_key, const std::string& cde_type);

    std::string GetCdeKey() const;
    std::string GetCdeType() const;

    // "cde_key = K, cde_type = T".
    std::string toString() const;

private:
    std::string cde_key;
    std::string cde_type;
};

}  // namespace pncdm

#endif  // PNCDM_ACTIVEQUERYPAYLOAD_H
