#pragma once

#include <string>
#include <utility>

#include "aaMenuApp/AaMenuSettingValue.h"

namespace aaMenuApp {

// A setting the reader knows by one plain value: {key: value}. Made for
// T = std::string (a JSON text) and T = bool (a JSON boolean).
template <typename T>
class SingleValueBasedSettingValue : public AaMenuSettingValue {
public:
    T value;

    SingleValueBasedSettingValue(psdk::presets::AaSettingType type, const char* readerKey, T settingValue)
        : AaMenuSettingValue(type, readerKey), value(std::move(settingValue))
    {
    }

    utils::json::JsonContainer toJson() override;
};

template <>
utils::json::JsonContainer SingleValueBasedSettingValue<std::string>::toJson();
template <>
utils::json::JsonContainer SingleValueBasedSettingValue<bool>::toJson();

} // namespace aaMenuApp
