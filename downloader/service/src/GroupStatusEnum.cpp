#include "cdm/GroupStatusEnum.h"

namespace cdm {

const std::map<GroupStatusEnum, std::string>& GroupStatusNames() {
    static const std::map<GroupStatusEnum, std::string> table{
        {GroupStatusEnum::CANCEL, "CANCEL"},
        {GroupStatusEnum::QUEUED, "QUEUED"},
        {GroupStatusEnum::DOWNLOADING, "DOWNLOADING"},
        {GroupStatusEnum::SUCCEEDED, "SUCCEEDED"},
        {GroupStatusEnum::PAUSED, "PAUSED"},
        {GroupStatusEnum::ERROR, "ERROR"},
    };
    return table;
}

namespace {
[[maybe_unused]] const bool tablesBuilt = (GroupStatusNames(), true);
}  // namespace

}  // namespace cdm
