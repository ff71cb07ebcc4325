#include "pncdm/ManifestAsset.h"

namespace pncdm {

std::string ManifestAsset::GetPath() const { return path_; }
void ManifestAsset::SetPath(const std::string& path) { path_ = path; }

std::map<std::string, std::string> ManifestAsset::GetClientData() const { return client_data_; }
void ManifestAsset::SetClientData(const std::map<std::string, std::string>& client_data) {
    client_data_ = client_data;
}

}  // namespace pncdm
