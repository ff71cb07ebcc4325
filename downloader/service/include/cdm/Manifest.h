// A parsed delivery manifest: the book's content record and its assets in
// the manifest's order. Nothing changes it after it is made, so it is safe
// to read from several threads (the content record's own revision aside).
#ifndef CDM_MANIFEST_H
#define CDM_MANIFEST_H

#include <memory>
#include <string>
#include <vector>

#include "cdm/ManifestContent.h"
#include "pncdm/Asset.h"

namespace cdm {

class Manifest {
public:
    Manifest(std::shared_ptr<ManifestContent> content, const std::vector<std::shared_ptr<pncdm::Asset>>& resources,
             const std::string& response_context);

    // The shared content record itself (not a copy of the record).
    std::shared_ptr<ManifestContent> GetContent() const;
    // A copy of the list; the assets themselves are shared.
    std::vector<std::shared_ptr<pncdm::Asset>> GetResources() const;
    std::string GetResponseContext() const;

private:
    std::string response_context_;
    std::shared_ptr<ManifestContent> content_;
    std::vector<std::shared_ptr<pncdm::Asset>> resources_;
};

}  // namespace cdm

#endif  // CDM_MANIFEST_H
