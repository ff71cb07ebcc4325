#include "cdm/ContentStatusEnum.h"

namespace cdm {

const std::map<std::string, ContentStatusEnum>& ContentStatusByName() {
    static const std::map<std::string, ContentStatusEnum> table{
        {"QUEUED", ContentStatusEnum::QUEUED},
        {"DOWNLOADING", ContentStatusEnum::DOWNLOADING},
        {"PAUSED", ContentStatusEnum::PAUSED},
        {"SUCCEEDED", ContentStatusEnum::SUCCEEDED},
        {"CANCEL", ContentStatusEnum::CANCEL},
        {"DOWNLOADING_OPENABLE", ContentStatusEnum::DOWNLOADING_OPENABLE},
        {"SUCCEEDED_INCOMPLETE", ContentStatusEnum::SUCCEEDED_INCOMPLETE},
        {"PAUSED_OPENABLE", ContentStatusEnum::PAUSED_OPENABLE},
        {"ERROR", ContentStatusEnum::ERROR},
        {"ERROR_OPENABLE", ContentStatusEnum::ERROR_OPENABLE},
        {"ERROR_SUCCEEDED_INCOMPLETE", ContentStatusEnum::ERROR_SUCCEEDED_INCOMPLETE},
    };
    return table;
}

const std::map<ContentStatusEnum, std::string>& ContentStatusNames() {
    static const std::map<ContentStatusEnum, std::string> table{
        {ContentStatusEnum::QUEUED, "QUEUED"},
        {ContentStatusEnum::DOWNLOADING, "DOWNLOADING"},
        {ContentStatusEnum::PAUSED, "PAUSED"},
        {ContentStatusEnum::SUCCEEDED, "SUCCEEDED"},
        {ContentStatusEnum::CANCEL, "CANCEL"},
        {ContentStatusEnum::DOWNLOADING_OPENABLE, "DOWNLOADING_OPENABLE"},
        {ContentStatusEnum::SUCCEEDED_INCOMPLETE, "SUCCEEDED_INCOMPLETE"},
        {ContentStatusEnum::PAUSED_OPENABLE, "PAUSED_OPENABLE"},
        {ContentStatusEnum::ERROR, "ERROR"},
        {ContentStatusEnum::ERROR_OPENABLE, "ERROR_OPENABLE"},
        {ContentStatusEnum::ERROR_SUCCEEDED_INCOMPLETE, "ERROR_SUCCEEDED_INCOMPLETE"},
    };
    return table;
}

bool IsFinalContentStatus(ContentStatusEnum status) {
    switch (status) {
        case ContentStatusEnum::SUCCEEDED:
        case ContentStatusEnum::CANCEL:
        case ContentStatusEnum::ERROR:
        case ContentStatusEnum::ERROR_OPENABLE:
        case ContentStatusEnum::ERROR_SUCCEEDED_INCOMPLETE:
            return true;
        default:
            return false;
    }
}

namespace {
[[maybe_unused]] const bool tablesBuilt = (ContentStatusByName(), ContentStatusNames(), true);
}  // namespace

}  // namespace cdm
