#include "cdm/ManifestContent.h"

namespace cdm {

ManifestContent::ManifestContent(const std::string& id, const std::string& type, const std::string& revision,
                                 const std::string& sampling)
    : id_(id), type_(type), revision_(revision), sampling_(sampling) {}

ManifestContent::~ManifestContent() = default;

std::string ManifestContent::GetId() const { return id_; }
std::string ManifestContent::GetType() const { return type_; }
std::string ManifestContent::GetRevision() const { return revision_; }
std::string ManifestContent::GetSampling() const { return sampling_; }

void ManifestContent::SetRevision(const std::string& revision) { revision_ = revision; }

}  // namespace cdm
