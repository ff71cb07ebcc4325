// Answers, once per book, whether the book has a fixed layout. A fixed-layout
// book is never reported as openable before its Deferred assets arrive.
// Thread-safe: one lock serialises the asking and the cached answer.
#ifndef CDM_FORMATTYPEHELPER_H
#define CDM_FORMATTYPEHELPER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ftm/FileTransferResponse.h"

namespace cdm {

class FormatTypeHelper {
public:
    using ResponseMap = std::map<std::string, std::shared_ptr<ftm::FileTransferResponse>>;

    // From the book's Required group: once the metadata, voucher and main
    // book paths are all known, asks IsFixedLayoutBook and keeps its answer
    // for good. Before that: an error line and false, asked again next time.
    bool IsFixedLayout(const ResponseMap& required);

    // The paths of the metadata, voucher and main book requests of the
    // group; a type that is missing leaves its path unchanged.
    void CollectRequiredAssetPaths(const ResponseMap& required, std::string& metadataPath, std::string& voucherPath,
                                   std::string& mainBasePath);

    // True exactly when the file at `metadataPath` is a regular file of at
    // most 16 MiB holding a JSON object whose member "fixedLayout" is true.
    // Anything else (missing, unreadable, not JSON, another type) is false.
    static bool IsFixedLayoutBook(const std::string& metadataPath, const std::string& voucherPath,
                                  const std::string& mainBasePath);

private:
    std::mutex mutex_;
    bool answered_ = false;
    bool fixedLayout_ = false;
};

}  // namespace cdm

#endif  // CDM_FORMATTYPEHELPER_H
