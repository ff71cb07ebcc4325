#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The line spacing. Its encoding is the preset's LineSpacingModeType
// number (NARROW 1, NORMAL 2, WIDE 3), shown and sent by the screens
// unchanged. The reader gets the option index (number - 1) and the mode's
// upper-case name. A failing guarded call throws a plain std::exception and
// changes no field. Not thread-safe, like every descriptor.
class LineSpacingSettingInfo : public AaMenuSettingInfo {
public:
    LineSpacingSettingInfo();

    // {"narrow": 1, "normal": 2, "wide": 3}; `sdk` is not used and may be
    // null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // From `lastJavaValue`, no preset call: index `lastJavaValue` - 1 (so
    // INVALID gives -1) and "INVALID", "NARROW", "NORMAL" or "WIDE" for 0 to
    // 3, "" for any other number.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the mode, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's mode number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // The earlier reader's stored option index: 0 NARROW, 1 NORMAL, 2 WIDE,
    // anything else INVALID.
    static psdk::presets::LineSpacingModeType getLineSpacingModeFromValue(const int&& value);
};

} // namespace aaMenuApp
