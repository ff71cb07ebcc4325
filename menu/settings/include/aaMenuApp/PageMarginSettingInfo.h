#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The page margin of reflowable books. Its encoding is the preset's
// PageMarginModeType number (NARROW 1, NORMAL 2, WIDE 3), shown and sent by
// the screens unchanged. The reader gets, under "margin", the option index
// (number - 1) and the margins the preset gives for its mode at the moment
// of the report. A failing guarded call throws a plain std::exception and
// changes no field. Not thread-safe, like every descriptor.
class PageMarginSettingInfo : public AaMenuSettingInfo {
public:
    PageMarginSettingInfo();

    // {"narrow": 1, "normal": 2, "wide": 3}; `sdk` is not used and may be
    // null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // Index `lastJavaValue` - 1 with the preset's margins (guarded
    // "PageMarginValue").
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the mode, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's mode number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // The earlier reader's stored option index, which runs from wide to
    // narrow: 0 WIDE, 1 NORMAL, 2 NARROW, anything else INVALID.
    static psdk::presets::PageMarginModeType getPageMarginModeFromValue(int value);
};

} // namespace aaMenuApp
