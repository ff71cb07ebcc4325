#pragma once

#include <memory>
#include <string>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The language of the vocabulary hints. Its encoding is the preset's
// LanguageForHintsType number (ENGLISH 1, CHINESE 2), shown and sent by the
// screens unchanged; the reader knows the language by its two-letter code.
// A failing guarded call throws a plain std::exception and changes no
// field. Not thread-safe, like every descriptor.
class GlossaLanguageSettingInfo : public AaMenuSettingInfo {
public:
    GlossaLanguageSettingInfo();

    // {"options": [{"label": "english", "type": 1}, {"label": "chinese",
    // "type": 2}]}, whatever the book; `sdk` is not used and may be null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // From `lastJavaValue`, no preset call: "zh" for CHINESE, "en" for any
    // other number.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the language, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's language number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // ENGLISH for exactly "en", CHINESE for exactly "zh", INVALID for any
    // other text (case and region parts count).
    static psdk::presets::LanguageForHintsType getHintLanguageFromValue(const std::string&& code);
};

} // namespace aaMenuApp
