#pragma once

#include <string>
#include <utility>

#include "aaMenuApp/AaMenuSettingValue.h"

namespace aaMenuApp {

// A setting the reader knows by its option index and that option's value:
// {key: {"index": index, "value": value}}. Made for T = float (a JSON
// floating number, the float widened), int (a JSON integer) and std::string
// (a JSON text). The index is written as it is, negative ones included.
template <typename T>
class IndexValuePairBasedSettingValue : public AaMenuSettingValue {
public:
    int index;
    T value;

    IndexValuePairBasedSettingValue(psdk::presets::AaSettingType type, const char* readerKey, int optionIndex,
                                    T optionValue)
        : AaMenuSettingValue(type, readerKey), index(optionIndex), value(std::move(optionValue))
    {
    }

    utils::json::JsonContainer toJson() override;
};

template <>
utils::json::JsonContainer IndexValuePairBasedSettingValue<float>::toJson();
template <>
utils::json::JsonContainer IndexValuePairBasedSettingValue<int>::toJson();
template <>
utils::json::JsonContainer IndexValuePairBasedSettingValue<std::string>::toJson();

} // namespace aaMenuApp
