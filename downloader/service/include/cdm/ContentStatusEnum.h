// The status of a whole book download, with its name tables and the rule
// that says when a download has ended. Values are stored and compared as
// numbers; only the listed ones have names.
// Thread-safe: the tables are built before main runs and never change.
#ifndef CDM_CONTENTSTATUSENUM_H
#define CDM_CONTENTSTATUSENUM_H

#include <cstdint>
#include <map>
#include <string>

namespace cdm {

enum class ContentStatusEnum : std::uint8_t {
    QUEUED = 4,
    DOWNLOADING = 5,
    PAUSED = 6,
    SUCCEEDED = 8,
    CANCEL = 9,
    DOWNLOADING_OPENABLE = 50,
    SUCCEEDED_INCOMPLETE = 51,
    PAUSED_OPENABLE = 52,
    ERROR = 53,
    ERROR_OPENABLE = 54,
    ERROR_SUCCEEDED_INCOMPLETE = 55,
};

// Name to value, matched exactly.
const std::map<std::string, ContentStatusEnum>& ContentStatusByName();

// Value to name; a value without a row (such as 7) is absent.
const std::map<ContentStatusEnum, std::string>& ContentStatusNames();

// True exactly for 8, 9, 53, 54 and 55: a final status ends the download.
// Every other value, named or not (51 included), is not final.
bool IsFinalContentStatus(ContentStatusEnum status);

}  // namespace cdm

#endif  // CDM_CONTENTSTATUSENUM_H
