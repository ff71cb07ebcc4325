// Reads and writes a book's "AssetDownloadMetadata.meta": per asset, the
// "ETag" and "Last-Modified" the server sent and when it was downloaded, so
// that the next download of the book can ask whether an asset changed.
// Stateless and thread-safe; the file itself is written once per book and
// not locked.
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

    // Writes the file into the book's final path from the validators of the
    // book's completed transfers, unless it exists already. Nothing is
    // written without a final path or when the folder is missing. The file
    // appears whole or not at all. Never throws.
    void WriteMetadata(ContentStateManager* manager);

    static constexpr const char* kFileName = "AssetDownloadMetadata.meta";
};

}  // namespace cdm

#endif  // CDM_METADATAHANDLER_H
