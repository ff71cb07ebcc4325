// Reads and writes a book's "AssetDownloadMetadata.meta": per asset, the
// "ETag" and "Last-Modified" the server sent with the file in place and when
// it was downloaded, so that the next download of the book can ask whether
// an asset changed. Stateless and thread-safe; the file is written at the
// end of each download of the book (never two at once) and not locked.
#ifndef CDM_METADATAHANDLER_H
#define CDM_METADATAHANDLER_H

#include <map>
#include <string>

#include "cdm/AssetMetadata.h"

namespace cdm {

class ContentStateManager;

class MetadataHandler {
public:
    // The entries of the file in the book's sdr folder under `basePath`,
    // keyed by asset key, the first entry of a key winning. Empty when the
    // file is missing, empty, not a regular file, larger than 16 MiB or not
    // JSON; a member of another type than text reads as empty. Never throws.
    std::map<std::string, AssetMetadata> ReadMetadata(const std::string& basePath, const std::string& title,
                                                      const std::string& cdeKey, const std::string& cdeType);

    // Records, in the file in the book's final path, the validators (header
    // names in any case) of each completed transfer whose content this
    // download put in place (the manager's PlacedFiles) and that is still
    // there (ContentReplacer::IsAssetInPlace, any size): its entry replaces
    // the first of its key, where that stood, and drops later ones; other
    // entries stay as they were; a new key is appended, in the manager's
    // order. A file that is not a JSON array is replaced. Nothing is written
    // when no such transfer is there, without a final path or when the
    // folder is missing. The file changes whole or not at all. Never throws.
    void WriteMetadata(ContentStateManager* manager);

    static constexpr const char* kFileName = "AssetDownloadMetadata.meta";
};

}  // namespace cdm

#endif  // CDM_METADATAHANDLER_H
