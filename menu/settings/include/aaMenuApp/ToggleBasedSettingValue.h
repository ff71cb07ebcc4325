#pragma once

#include "aaMenuApp/AaMenuSettingValue.h"

namespace aaMenuApp {

// An on/off setting for the reader: {key: true} for any value but 0.
class ToggleBasedSettingValue : public AaMenuSettingValue {
public:
    long long value;

    ToggleBasedSettingValue(psdk::presets::AaSettingType type, const char* readerKey, long long status)
        : AaMenuSettingValue(type, readerKey), value(status)
    {
    }

    utils::json::JsonContainer toJson() override;
};

} // namespace aaMenuApp
