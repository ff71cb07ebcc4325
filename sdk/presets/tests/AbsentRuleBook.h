#pragma once

#include "psdk/presets/AaSettingsConfiguration.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A rule book that is not the library's own: it takes no context and
// answers every question with the absent value (-1, -1.0, INVALID, false,
// an empty list or map, the default font).
namespace psdk {
namespace presets {

class AbsentRuleBook : public AaSettingsConfiguration {
public:
    bool SetDeviceContext(const DeviceContext&) override { return false; }
    bool SetBookContext(const BookContext&) override { return false; }
    bool SetViewContext(const ViewContext&) override { return false; }
    std::vector<AaSettingType> SupportedSettings() override { return {}; }
    std::vector<AaSettingType> VisibleSettings() override { return {}; }
    std::vector<AaSettingType> EnabledSettings(const std::shared_ptr<ReadingPreset>&) override { return {}; }
    bool AaSettingSupported(AaSettingType) override { return false; }
    bool AaSettingVisible(AaSettingType) override { return false; }
    bool AaSettingEnabled(AaSettingType, const std::shared_ptr<ReadingPreset>&) override { return false; }
    int BrightnessDefault(BuiltInType) override { return -1; }
    float ReadingRulerOpacityDefault(BuiltInType) override { return -1.0f; }
    std::pair<float, float> ReadingRulerOpacityRange(BuiltInType) override { return {-1.0f, -1.0f}; }
    int ContrastDefault(BuiltInType) override { return -1; }
    std::vector<float> ContrastRamp() override { return {}; }
    bool IsValidContrastIndex(int) override { return false; }
    int FontBoldnessDefault(BuiltInType) override { return -1; }
    std::vector<float> FontBoldnessRamp() override { return {}; }
    bool IsValidFontBoldnessIndex(int) override { return false; }
    int FontSizeDefault(BuiltInType) override { return -1; }
    std::vector<float> FontSizeRamp() override { return {}; }
    bool IsValidFontSizeIndex(int) override { return false; }
    ColumnCountModeType ColumnCountModeBooksDefault(BuiltInType) override { return {}; }
    std::unordered_map<ColumnCountModeType, int> ColumnCountModeBooksOptions() override { return {}; }
    ColumnCountModeType ColumnCountModePeriodicalsDefault(BuiltInType) override { return {}; }
    std::unordered_map<ColumnCountModeType, int> ColumnCountModePeriodicalsOptions() override { return {}; }
    long long FontIdDefault(BuiltInType) override { return -1; }
    std::vector<FontInfo> getFontOptions() override { return {}; }
    FontInfo PublisherFontInfo() override { return DefaultFontInfo(); }
    void RefreshUserFonts() override {}
    std::unordered_map<std::string, std::vector<FontInfo>> AllFontLists() override { return {}; }
    JustificationModeType JustificationModeDefault(BuiltInType) override { return {}; }
    std::vector<JustificationModeType> JustificationModeOptions() override { return {}; }
    LanguageForHintsType LanguageForHintsDefault(BuiltInType) override { return {}; }
    std::vector<LanguageForHintsType> LanguageForHintsOptions() override { return {}; }
    LineSpacingModeType LineSpacingModeDefault(BuiltInType) override { return {}; }
    std::unordered_map<LineSpacingModeType, float> LineSpacingModeOptions() override { return {}; }
    PageColorModeType PageColorModeDefault(BuiltInType) override { return {}; }
    std::unordered_map<PageColorModeType, PageColorSet> PageColorModeOptions() override { return {}; }
    PageMarginModeType PageMarginModeDefault(BuiltInType) override { return {}; }
    std::unordered_map<PageMarginModeType, PageMargin> PageMarginModeOptions(ColumnCountModeType) override { return {}; }
    PageMarginModeType PageMarginModePdfDefault(BuiltInType) override { return {}; }
    std::unordered_map<PageMarginModeType, PageMargin> PageMarginModePdfOptions(ColumnCountModeType) override { return {}; }
    PageOrientationModeType PageOrientationModeDefault(BuiltInType) override { return {}; }
    std::vector<PageOrientationModeType> PageOrientationModeOptions() override { return {}; }
    ReadingProgressModeType ReadingProgressModeDefault(BuiltInType) override { return {}; }
    std::unordered_map<ReadingProgressModeType, bool> ReadingProgressModeOptions() override { return {}; }
    std::vector<ReadingProgressModeType> ReadingProgressModeOptionList() override { return {}; }
    ReadingRulerColorType ReadingRulerColorDefault(BuiltInType) override { return {}; }
    std::unordered_map<ReadingRulerColorType, RgbaColor> ReadingRulerColorOptions() override { return {}; }
    ReadingRulerStyleType ReadingRulerStyleDefault(BuiltInType) override { return {}; }
    std::vector<ReadingRulerStyleType> ReadingRulerStyleOptions() override { return {}; }
    ToggleStatus AnimationDefault(BuiltInType) override { return {}; }
    ToggleStatus AboutThisBookDefault(BuiltInType) override { return {}; }
    ToggleStatus AutoBrightnessDefault(BuiltInType) override { return {}; }
    ToggleStatus AutoPlayMediaDefault(BuiltInType) override { return {}; }
    ToggleStatus BookMentionsDefault(BuiltInType) override { return {}; }
    ToggleStatus ContinuousScrollingDefault(BuiltInType) override { return {}; }
    ToggleStatus CropMarginsDefault(BuiltInType) override { return {}; }
    ToggleStatus FitToScreenDefault(BuiltInType) override { return {}; }
    ToggleStatus HyphenationDefault(BuiltInType) override { return {}; }
    ToggleStatus HighlightMenuDefault(BuiltInType) override { return {}; }
    ToggleStatus MultiChoiceHintsDefault(BuiltInType) override { return {}; }
    ToggleStatus PageOrientationLockDefault(BuiltInType) override { return {}; }
    ToggleStatus PageRefreshDefault(BuiltInType) override { return {}; }
    ToggleStatus PageTurnAnimationDefault(BuiltInType) override { return {}; }
    ToggleStatus PinyinDefault(BuiltInType) override { return {}; }
    ToggleStatus PopularHighlightsDefault(BuiltInType) override { return {}; }
    ToggleStatus PreviewDoublePageSpreadDefault(BuiltInType) override { return {}; }
    ToggleStatus ReadingClockDefault(BuiltInType) override { return {}; }
    ToggleStatus ReadingPresetsDefault(BuiltInType) override { return {}; }
    ToggleStatus ReadingRulerDefault(BuiltInType) override { return {}; }
    ToggleStatus RealTimeTextHighlightingDefault(BuiltInType) override { return {}; }
    ToggleStatus ShowMediaDefault(BuiltInType) override { return {}; }
    ToggleStatus VerticalScrollingDefault(BuiltInType) override { return {}; }
    ToggleStatus VirtualPanelDefault(BuiltInType) override { return {}; }
    ToggleStatus GlossaDefault(BuiltInType) override { return {}; }
};

} // namespace presets
} // namespace psdk
