#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The page orientation. Its encoding is the preset's
// PageOrientationModeType number; the screens offer portrait (1) and
// landscape (3) only, and any other number a preset holds reaches them
// unchanged. The reader knows two orientations: portrait, and landscape for
// everything else. A failing guarded call throws a plain std::exception and
// changes no field. Not thread-safe, like every descriptor.
class OrientationSettingInfo : public AaMenuSettingInfo {
public:
    OrientationSettingInfo();

    // "fixFormat" for a fixed-format book (a fixed-format PDF included),
    // else "pdf" for a PDF book, else "layout".
    const char* getTabName(const psdk::presets::BookContext& book) const override;

    // {"portrait": 1, "landscape": 3}; `sdk` is not used and may be null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // From `lastJavaValue`, no preset call: index 0 "portrait" for PORTRAIT,
    // index 1 "landscape" for any other number.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the orientation, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's orientation number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // The earlier reader's stored option index: 0 PORTRAIT, 1 LANDSCAPE,
    // anything else INVALID.
    static psdk::presets::PageOrientationModeType getOrientationFromValue(const int&& value);
};

} // namespace aaMenuApp
