// The record of a book's downloaded manifest file: where it lies and the
// client data (with the book's "title") its transfers carried. The cancel
// path and the finalisation read it. Not thread-safe: its keeper, the
// book's state manager, serialises access.
#ifndef PNCDM_MANIFESTASSET_H
#define PNCDM_MANIFESTASSET_H

#include <map>
#include <string>

namespace pncdm {

class ManifestAsset {
public:
    // Empty path, no client data.
    ManifestAsset() = default;

    std::string GetPath() const;
    void SetPath(const std::string& path);

    // A copy of the whole map.
    std::map<std::string, std::string> GetClientData() const;
    // Replaces the whole map with a copy of `client_data`.
    void SetClientData(const std::map<std::string, std::string>& client_data);

private:
    std::string path_;
    std::map<std::string, std::string> client_data_;
};

}  // namespace pncdm

#endif  // PNCDM_MANIFESTASSET_H
