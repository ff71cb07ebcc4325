#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// Justification. Its encoding is the preset's JustificationModeType number
// (NOT_JUSTIFIED 1, JUSTIFIED 2), shown and sent by the screens unchanged;
// the reader gets a JSON boolean. A failing guarded call throws a plain
// std::exception and changes no field. Not thread-safe, like every
// descriptor.
class JustificationSettingInfo : public AaMenuSettingInfo {
public:
    JustificationSettingInfo();

    // {"justified": 2, "not_justified": 1}; `sdk` is not used and may be
    // null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // From `lastJavaValue`, no preset call: true for JUSTIFIED only.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the mode, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's mode number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;
};

} // namespace aaMenuApp
