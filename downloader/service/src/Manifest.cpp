#include "cdm/Manifest.h"

#include <utility>

namespace cdm {

Manifest::Manifest(std::shared_ptr<ManifestContent> content,
                   const std::vector<std::shared_ptr<pncdm::Asset>>& resources, const std::string& response_context)
    : response_context_(response_context), content_(std::move(content)), resources_(resources) {}

std::shared_ptr<ManifestContent> Manifest::GetContent() const { return content_; }
std::vector<std::shared_ptr<pncdm::Asset>> Manifest::GetResources() const { return resources_; }
std::string Manifest::GetResponseContext() const { return response_context_; }

}  // namespace cdm
