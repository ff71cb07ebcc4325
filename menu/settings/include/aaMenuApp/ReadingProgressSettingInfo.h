#pragma once

#include <memory>
#include <string>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// What the reader shows as the reading progress. Its encoding is the
// preset's ReadingProgressModeType number, shown and sent by the screens
// unchanged. The screens label the options with the presets library's mode
// names; the reader knows the modes by names of its own (see
// readingProgressModeTypeToJavaString). Which options can be chosen is the
// rule book's answer, passed on as it is. A failing guarded call throws a
// plain std::exception and changes no field. Not thread-safe, like every
// descriptor.
class ReadingProgressSettingInfo : public AaMenuSettingInfo {
public:
    ReadingProgressSettingInfo();

    // {"options": [{"label", "type", "enabled"}, ...]} for PAGE_NUMBER,
    // TIME_LEFT_IN_CHAPTER, TIME_LEFT, LOCATION and NONE, in this order,
    // each enabled as the rule book's option map says (guarded
    // "ReadingProgressModeOptions"); a mode the map lacks is disabled.
    // `sdk` must point at the holder; its rule-book handle must hold the
    // rule book or the call fails.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override;

    // From `lastJavaValue`, no preset call: {"readingProgress": the reader's
    // name of the mode}.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // Writes the low 32 bits as the mode, unchecked.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override;

    // The preset's mode number, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override;

    // The reader's name of a mode: "INVALID", "LOCATION_IN_BOOK",
    // "PAGE_IN_BOOK", "TIME_LEFT_IN_BOOK", "TIME_LEFT_IN_CHAPTER", "NONE" for
    // 0 to 5, "" for any other number.
    static std::string readingProgressModeTypeToJavaString(psdk::presets::ReadingProgressModeType mode);

    // The mode the reader names, compared exactly; INVALID for any other
    // text, "INVALID" itself included.
    static psdk::presets::ReadingProgressModeType getReadingProgressFromValue(const std::string& text);
};

} // namespace aaMenuApp
