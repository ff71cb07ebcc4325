#pragma once

#include "aaMenuApp/AaMenuSettingValue.h"
#include "psdk/presets/PageMargin.h"

namespace aaMenuApp {

// A page margin for the reader: {key: {"top", "left", "bottom", "right",
// "index"}}, each margin cut to a whole number toward zero.
class MarginSettingValue : public AaMenuSettingValue {
public:
    int index;
    float top;
    float bottom;
    float left;
    float right;

    MarginSettingValue(psdk::presets::AaSettingType type, const char* readerKey, int optionIndex,
                       const psdk::presets::PageMargin& margin);

    utils::json::JsonContainer toJson() override;
};

} // namespace aaMenuApp
