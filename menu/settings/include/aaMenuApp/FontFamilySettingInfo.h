#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The reading font. Its encoding is the preset's 64-bit font id, which the
// screens show and send back unchanged (-1: no font); the reader is told the
// font's family name instead. The bridge resets the caches after a book
// open changed the contexts, so that an unchanged font is reported again. A
// failing guarded call throws a plain std::exception and changes no field.
// Not thread-safe, like every descriptor.
class FontFamilySettingInfo : public AaMenuSettingInfo {
public:
    FontFamilySettingInfo();

    // {"types": {"system": 1, "reader": 2, "sideloaded": 4, "publisher": 5}},
    // the font types the screens tell apart; `sdk` is not used and may be
    // null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // The preset's family name, read afresh (guarded "FontFamilyName") and
    // sent as it is, even when empty.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the font id unchanged.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's font id.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;
};

} // namespace aaMenuApp
