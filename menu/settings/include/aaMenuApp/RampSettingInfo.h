#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "aaMenuApp/IndexValuePairBasedSettingValue.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/AaSettingsConfiguration.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// What tells one ramp setting from another: its keys and tab, the rule
// book's ramp, the preset's index getter and setter and the getter of the
// ramp value at the preset's index, each with the label its guarded call
// carries. `V` is what the value getter gives: float or int.
template <typename V>
struct RampRow {
    psdk::presets::AaSettingType type;
    const char* jsKey;
    const char* tab;
    const char* readerKey;
    const char* rampLabel;
    std::vector<float> (psdk::presets::AaSettingsConfiguration::*ramp)();
    const char* indexGetterLabel;
    int (psdk::presets::ReadingPreset::*indexGetter)();
    const char* indexSetterLabel;
    bool (psdk::presets::ReadingPreset::*indexSetter)(int);
    const char* valueGetterLabel;
    V (psdk::presets::ReadingPreset::*valueGetter)();
};

// A setting chosen as a step of the rule book's ramp for the current
// contexts. Its encoding is the preset's index into that ramp, counted from
// 0; the screens see the same number unless a subclass shifts it. The
// reader gets the index and the ramp's value at it, which the preset looks
// up. No range checks: the preset refuses an index outside its ramp.
// A failing guarded call throws a plain std::exception and changes no field.
// Not thread-safe, like every descriptor.
template <typename V, const RampRow<V>& Row>
class RampSettingInfo : public AaMenuSettingInfo {
public:
    RampSettingInfo() : AaMenuSettingInfo(Row.type, Row.tab, Row.jsKey) {}

    // {"min": 0, "max": N - 1} for a ramp of N steps, shifted by what the
    // screens add to the index. Asks the rule book each time, so the bounds
    // follow the book that is open. `sdk` must point at the holder; its
    // rule-book handle must hold the rule book or the call fails.
    utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk) override
    {
        const auto steps = sdk->aaSettingsConfiguration.invoke(Row.rampLabel, Row.ramp);
        const long long shift = screenShift();
        const long long count = static_cast<long long>(steps.size());
        auto bounds = utils::json::JsonContainer::createJsonObject();
        bounds.insert("min", static_cast<long long>(shift));
        bounds.insert("max", static_cast<long long>(count - 1 + shift));
        return bounds;
    }

    // The index just recorded in `lastJavaValue` (low 32 bits), with the
    // preset's ramp value at its current index.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) override
    {
        V value = preset.invoke(Row.valueGetterLabel, Row.valueGetter);
        return std::make_unique<IndexValuePairBasedSettingValue<V>>(settingType, Row.readerKey, low32(lastJavaValue),
                                                                    value);
    }

    // Writes the low 32 bits as the index. The setter's result (false for an
    // index outside the ramp) shows only in the call log.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override
    {
        preset.invoke(Row.indexSetterLabel, Row.indexSetter, low32(value));
    }

    // The preset's index, sign-extended.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override
    {
        return preset.invoke(Row.indexGetterLabel, Row.indexGetter);
    }

protected:
    // What the screens add to the preset's index.
    virtual long long screenShift() const { return 0; }

    static int low32(long long value) { return static_cast<int>(static_cast<uint32_t>(value)); }
};

namespace rampRows {

namespace psdkp = psdk::presets; // the rows only

inline constexpr RampRow<float> kFontBoldness{psdkp::AaSettingType::FONT_BOLDNESS, "boldness", "font", "boldness",
                                              "FontBoldnessRamp", &psdkp::AaSettingsConfiguration::FontBoldnessRamp,
                                              "FontBoldnessIndex", &psdkp::ReadingPreset::FontBoldnessIndex,
                                              // The preset spells this one setter in lower case.
                                              "setBoldness", &psdkp::ReadingPreset::setBoldness,
                                              "FontBoldness", &psdkp::ReadingPreset::FontBoldness};
inline constexpr RampRow<float> kFontSize{psdkp::AaSettingType::FONT_SIZE, "fontSize", "font", "fontSize",
                                          "FontSizeRamp", &psdkp::AaSettingsConfiguration::FontSizeRamp,
                                          "FontSizeIndex", &psdkp::ReadingPreset::FontSizeIndex,
                                          "SetFontSizeIndex", &psdkp::ReadingPreset::SetFontSizeIndex,
                                          "FontSize", &psdkp::ReadingPreset::FontSize};
inline constexpr RampRow<int> kContrast{psdkp::AaSettingType::CONTRAST, "contrast", "pdf", "contrast",
                                        "ContrastRamp", &psdkp::AaSettingsConfiguration::ContrastRamp,
                                        "ContrastIndex", &psdkp::ReadingPreset::ContrastIndex,
                                        "SetContrastIndex", &psdkp::ReadingPreset::SetContrastIndex,
                                        "Contrast", &psdkp::ReadingPreset::Contrast};

} // namespace rampRows

// The boldness step; the screens show the preset's index.
class FontBoldnessSettingInfo : public RampSettingInfo<float, rampRows::kFontBoldness> {};

// The contrast step of fixed-layout pages; the screens show the preset's
// index.
class ContrastSettingInfo : public RampSettingInfo<int, rampRows::kContrast> {};

// The font size. The screens count sizes from 1, the preset from 0: the
// screens see and send the index plus one, with bounds 1 to N. The reader
// gets the preset's index unshifted.
class FontSizeSettingInfo : public RampSettingInfo<float, rampRows::kFontSize> {
public:
    // A size chosen on the screens: unless its index (value - 1) equals
    // `activeValue`, records the index there and writes it. A screen value
    // of 0 asks for index -1, which the preset refuses; `activeValue` then
    // holds -1 until the next update reads the preset again. When the write
    // throws, `activeValue` is back at its earlier value.
    void setActiveFromUI(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long screenValue) override;

    // `activeValue` + 1.
    long long getActiveFromCacheForUI() override;

protected:
    long long screenShift() const override { return 1; }
};

} // namespace aaMenuApp
