#pragma once

#include "psdk/presets/AaSettingTypes.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// One setting value for the reader, as a descriptor made it. A value never
// changes once made, so it may be handed to another thread and serialised
// there.
class AaMenuSettingValue {
public:
    // The setting that made the value; the bridge keeps the latest value per
    // type.
    psdk::presets::AaSettingType settingType;
    // The reader's name of the setting: static text, not owned.
    const char* key;

    virtual ~AaMenuSettingValue() = default;

    // A new JSON object with one member, named `key`. Never fails.
    virtual utils::json::JsonContainer toJson() = 0;

protected:
    AaMenuSettingValue(psdk::presets::AaSettingType type, const char* readerKey) : settingType(type), key(readerKey) {}
};

} // namespace aaMenuApp
