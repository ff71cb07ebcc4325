#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/Export.h"
#include "psdk/presets/FontInfo.h"
#include "psdk/presets/PageColorSet.h"
#include "psdk/presets/PageMargin.h"

namespace psdk {
namespace presets {

class ReadingPreset;

// The rule book: for the current device, book and view, which reading
// settings exist and what each offers (defaults per built-in preset type,
// ramps, options and the values behind them). The presets manager owns one
// and passes context changes on; the reading presets and the settings menu
// read from it.
//
// Answers always follow the contexts last taken. A setting the rule book
// does not hold for them is answered with its absent value, never with an
// error: -1 for indices and ids, -1.0 for floats, INVALID for enumerations
// and toggles, an empty list or map.
//
// Not thread-safe: setters and reads alike, one thread at a time (the
// settings menu's main thread). A read may rebuild what earlier reads saw.
class PSDK_EXPORT AaSettingsConfiguration {
public:
    virtual ~AaSettingsConfiguration();

    // Context setters. Each returns true when the rule book took a change
    // (a new scale factor alone is no device change); the next read then
    // follows the new contexts. False leaves everything as it was.
    virtual bool SetDeviceContext(const DeviceContext& context) = 0;
    virtual bool SetBookContext(const BookContext& context) = 0;
    virtual bool SetViewContext(const ViewContext& context) = 0;

    // The settings of the rule book that the open book offers now, in
    // ascending setting number. A restricted book offers at most
    // BRIGHTNESS, PAGE_ORIENTATION_MODE and AUTO_BRIGHTNESS.
    virtual std::vector<AaSettingType> SupportedSettings() = 0;
    // The supported settings that the settings menu shows.
    virtual std::vector<AaSettingType> VisibleSettings() = 0;
    // The visible settings that `preset` may change.
    virtual std::vector<AaSettingType> EnabledSettings(const std::shared_ptr<ReadingPreset>& preset) = 0;
    // One setting of the three lists above; false for a type outside them.
    virtual bool AaSettingSupported(AaSettingType type) = 0;
    virtual bool AaSettingVisible(AaSettingType type) = 0;
    virtual bool AaSettingEnabled(AaSettingType type, const std::shared_ptr<ReadingPreset>& preset) = 0;

    // Defaults take the built-in preset type whose default is wanted; only
    // that type's own entry counts (no fall-back to DEFAULT). Ramps give the
    // value behind each index; index checks are false for a negative index
    // or one past the ramp.
    virtual int BrightnessDefault(BuiltInType type) = 0;
    virtual float ReadingRulerOpacityDefault(BuiltInType type) = 0;
    // (lower bound, upper bound); (-1.0, -1.0) when absent.
    virtual std::pair<float, float> ReadingRulerOpacityRange(BuiltInType type) = 0;
    virtual int ContrastDefault(BuiltInType type) = 0;
    virtual std::vector<float> ContrastRamp() = 0;
    virtual bool IsValidContrastIndex(int index) = 0;
    virtual int FontBoldnessDefault(BuiltInType type) = 0;
    virtual std::vector<float> FontBoldnessRamp() = 0;
    virtual bool IsValidFontBoldnessIndex(int index) = 0;
    virtual int FontSizeDefault(BuiltInType type) = 0;
    virtual std::vector<float> FontSizeRamp() = 0;
    virtual bool IsValidFontSizeIndex(int index) = 0;

    // Column mode to column count; -1 for a mode without a count. A book
    // set vertically offers only SINGLE, with one column.
    virtual ColumnCountModeType ColumnCountModeBooksDefault(BuiltInType type) = 0;
    virtual std::unordered_map<ColumnCountModeType, int> ColumnCountModeBooksOptions() = 0;
    virtual ColumnCountModeType ColumnCountModePeriodicalsDefault(BuiltInType type) = 0;
    virtual std::unordered_map<ColumnCountModeType, int> ColumnCountModePeriodicalsOptions() = 0;

    // Fonts offered for the open book.
    virtual long long FontIdDefault(BuiltInType type) = 0;
    virtual std::vector<FontInfo> getFontOptions() = 0;
    virtual FontInfo PublisherFontInfo() = 0;
    virtual void RefreshUserFonts() = 0;
    virtual std::unordered_map<std::string, std::vector<FontInfo>> AllFontLists() = 0;

    // Option lists hold one entry per option in the order offered; an
    // option of no known name reads INVALID. Maps keep the first entry of
    // options that read as the same key.
    virtual JustificationModeType JustificationModeDefault(BuiltInType type) = 0;
    virtual std::vector<JustificationModeType> JustificationModeOptions() = 0;
    virtual LanguageForHintsType LanguageForHintsDefault(BuiltInType type) = 0;
    virtual std::vector<LanguageForHintsType> LanguageForHintsOptions() = 0;
    virtual LineSpacingModeType LineSpacingModeDefault(BuiltInType type) = 0;
    // Mode to line-spacing factor; -1.0 for a mode without one.
    virtual std::unordered_map<LineSpacingModeType, float> LineSpacingModeOptions() = 0;
    virtual PageColorModeType PageColorModeDefault(BuiltInType type) = 0;
    // An option of no page colour name is keyed -1; colours not given stay
    // (-1, -1, -1, -1.0).
    virtual std::unordered_map<PageColorModeType, PageColorSet> PageColorModeOptions() = 0;
    virtual PageMarginModeType PageMarginModeDefault(BuiltInType type) = 0;
    // The margins used with `columns`; an option of no margin name is keyed
    // -1; sides not given are 0.
    virtual std::unordered_map<PageMarginModeType, PageMargin> PageMarginModeOptions(ColumnCountModeType columns) = 0;
    virtual PageMarginModeType PageMarginModePdfDefault(BuiltInType type) = 0;
    virtual std::unordered_map<PageMarginModeType, PageMargin> PageMarginModePdfOptions(ColumnCountModeType columns) = 0;
    virtual PageOrientationModeType PageOrientationModeDefault(BuiltInType type) = 0;
    virtual std::vector<PageOrientationModeType> PageOrientationModeOptions() = 0;
    virtual ReadingProgressModeType ReadingProgressModeDefault(BuiltInType type) = 0;
    // Mode to whether it is available; true unless the rule book says no.
    virtual std::unordered_map<ReadingProgressModeType, bool> ReadingProgressModeOptions() = 0;
    virtual std::vector<ReadingProgressModeType> ReadingProgressModeOptionList() = 0;
    virtual ReadingRulerColorType ReadingRulerColorDefault(BuiltInType type) = 0;
    virtual std::unordered_map<ReadingRulerColorType, RgbaColor> ReadingRulerColorOptions() = 0;
    virtual ReadingRulerStyleType ReadingRulerStyleDefault(BuiltInType type) = 0;
    virtual std::vector<ReadingRulerStyleType> ReadingRulerStyleOptions() = 0;

    // Defaults of the on/off settings: ON, OFF, or INVALID when absent.
    virtual ToggleStatus AnimationDefault(BuiltInType type) = 0;
    virtual ToggleStatus AboutThisBookDefault(BuiltInType type) = 0;
    virtual ToggleStatus AutoBrightnessDefault(BuiltInType type) = 0;
    virtual ToggleStatus AutoPlayMediaDefault(BuiltInType type) = 0;
    virtual ToggleStatus BookMentionsDefault(BuiltInType type) = 0;
    virtual ToggleStatus ContinuousScrollingDefault(BuiltInType type) = 0;
    virtual ToggleStatus CropMarginsDefault(BuiltInType type) = 0;
    virtual ToggleStatus FitToScreenDefault(BuiltInType type) = 0;
    virtual ToggleStatus HyphenationDefault(BuiltInType type) = 0;
    virtual ToggleStatus HighlightMenuDefault(BuiltInType type) = 0;
    virtual ToggleStatus MultiChoiceHintsDefault(BuiltInType type) = 0;
    virtual ToggleStatus PageOrientationLockDefault(BuiltInType type) = 0;
    virtual ToggleStatus PageRefreshDefault(BuiltInType type) = 0;
    virtual ToggleStatus PageTurnAnimationDefault(BuiltInType type) = 0;
    virtual ToggleStatus PinyinDefault(BuiltInType type) = 0;
    virtual ToggleStatus PopularHighlightsDefault(BuiltInType type) = 0;
    virtual ToggleStatus PreviewDoublePageSpreadDefault(BuiltInType type) = 0;
    virtual ToggleStatus ReadingClockDefault(BuiltInType type) = 0;
    virtual ToggleStatus ReadingPresetsDefault(BuiltInType type) = 0;
    virtual ToggleStatus ReadingRulerDefault(BuiltInType type) = 0;
    virtual ToggleStatus RealTimeTextHighlightingDefault(BuiltInType type) = 0;
    virtual ToggleStatus ShowMediaDefault(BuiltInType type) = 0;
    virtual ToggleStatus VerticalScrollingDefault(BuiltInType type) = 0;
    virtual ToggleStatus VirtualPanelDefault(BuiltInType type) = 0;
    virtual ToggleStatus GlossaDefault(BuiltInType type) = 0;
};

} // namespace presets
} // namespace psdk
