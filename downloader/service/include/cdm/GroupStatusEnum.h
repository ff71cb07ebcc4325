// The status of one requirement group of a book, with its name table.
// There is deliberately no table from a name back to the value.
// Thread-safe: the table is built before main runs and never changes.
#ifndef CDM_GROUPSTATUSENUM_H
#define CDM_GROUPSTATUSENUM_H

#include <cstdint>
#include <map>
#include <string>

namespace cdm {

enum class GroupStatusEnum : std::uint8_t {
    CANCEL = 0,
    QUEUED = 1,
    DOWNLOADING = 2,
    SUCCEEDED = 3,
    PAUSED = 4,
    ERROR = 5,
};

// Value to name; a value without a row is absent.
const std::map<GroupStatusEnum, std::string>& GroupStatusNames();

}  // namespace cdm

#endif  // CDM_GROUPSTATUSENUM_H
