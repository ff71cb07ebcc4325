#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The page margin of PDF books, on the "pdf" tab. The same keys and
// encoding as the reflowable page margin (PageMarginSettingInfo), over the
// preset's PDF margin mode and PDF margins. A failing guarded call throws a
// plain std::exception and changes no field. Not thread-safe, like every
// descriptor.
class PageMarginPDFSettingInfo : public AaMenuSettingInfo {
public:
    PageMarginPDFSettingInfo();

    // {"narrow": 1, "normal": 2, "wide": 3}; `sdk` is not used and may be
    // null.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // Index `lastJavaValue` - 1 with the preset's PDF margins (guarded
    // "PageMarginPdfValue"), under "margin".
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the PDF margin mode, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's PDF margin mode number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;
};

} // namespace aaMenuApp
