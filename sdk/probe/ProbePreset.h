#pragma once

#include "psdk/presets/ReadingPreset.h"

#include <string>
#include <unordered_map>

// The active preset of the probe: it answers the values given on the
// command line and the unset value for everything else, and refuses every
// change. Not thread-safe; the probe has one thread.
namespace psdk {
namespace presets {

struct ProbePresetValues {
    ToggleStatus ruler = ToggleStatus::OFF;
    ToggleStatus show_media = ToggleStatus::OFF;
    ToggleStatus scrolling = ToggleStatus::OFF;
    PageOrientationModeType orientation = PageOrientationModeType::PORTRAIT;
    float font_size = 16.0f;
    PageMargin margins; // only left and right are given
};

class ProbePreset : public ReadingPreset {
public:
    explicit ProbePreset(const ProbePresetValues& values) : values_(values) {}

    int Id() override { return -1; }
    std::string Name() override { return "probe"; }
    presets::PresetType Type() override { return {}; }
    presets::BuiltInType BuiltInType() override { return {}; }
    bool Active() override { return true; }
    bool Visible() override { return true; }
    bool UsePublisherFont() override { return false; }
    int Brightness() override { return -1; }
    bool SetBrightness(int) override { return false; }
    float ReadingRulerOpacity() override { return -1.0f; }
    bool SetReadingRulerOpacity(float) override { return false; }
    int ContrastIndex() override { return -1; }
    bool SetContrastIndex(int) override { return false; }
    int Contrast() override { return -1; }
    int FontBoldnessIndex() override { return -1; }
    int StoredFontBoldnessIndex() override { return -1; }
    bool setBoldness(int) override { return false; }
    float FontBoldness() override { return -1.0f; }
    int FontSizeIndex() override { return -1; }
    bool SetFontSizeIndex(int) override { return false; }
    float FontSize() override { return values_.font_size; }
    ColumnCountModeType ColumnCountModeBooks() override { return {}; }
    bool SetColumnCountModeBooks(ColumnCountModeType) override { return false; }
    int ColumnCountValueBooks() override { return -1; }
    ColumnCountModeType ColumnCountModePeriodicals() override { return {}; }
    bool SetColumnCountModePeriodicals(ColumnCountModeType) override { return false; }
    int ColumnCountValuePeriodicals() override { return -1; }
    long long FontId() override { return -1; }
    bool SetFontId(long long) override { return false; }
    presets::FontType FontType() override { return {}; }
    std::string FontFamilyName() override { return {}; }
    std::unordered_map<std::string, std::string> FontIdsByLanguage() override { return {}; }
    JustificationModeType JustificationMode() override { return {}; }
    bool SetJustificationMode(JustificationModeType) override { return false; }
    LanguageForHintsType LanguageForHints() override { return {}; }
    bool SetLanguageForHints(LanguageForHintsType) override { return false; }
    LineSpacingModeType LineSpacingMode() override { return {}; }
    bool SetLineSpacingMode(LineSpacingModeType) override { return false; }
    float LineSpacingValue() override { return -1.0f; }
    PageColorModeType PageColorMode() override { return {}; }
    bool SetPageColorMode(PageColorModeType) override { return false; }
    PageColorSet PageColorValue() override { return {}; }
    PageMarginModeType PageMarginMode() override { return {}; }
    bool SetPageMarginMode(PageMarginModeType) override { return false; }
    PageMargin PageMarginValue() override { return values_.margins; }
    PageMarginModeType PageMarginModePdf() override { return {}; }
    bool SetPageMarginModePdf(PageMarginModeType) override { return false; }
    PageMargin PageMarginPdfValue() override { return {}; }
    PageOrientationModeType OrientationMode() override { return values_.orientation; }
    bool SetOrientationMode(PageOrientationModeType) override { return false; }
    ReadingProgressModeType ReadingProgressMode() override { return {}; }
    bool SetReadingProgress(ReadingProgressModeType) override { return false; }
    ReadingRulerColorType ReadingRulerColor() override { return {}; }
    bool SetReadingRulerColor(ReadingRulerColorType) override { return false; }
    RgbaColor ReadingRulerColorValue() override { return {}; }
    ReadingRulerStyleType ReadingRulerStyle() override { return {}; }
    bool SetReadingRulerStyle(ReadingRulerStyleType) override { return false; }
    ToggleStatus Animations() override { return {}; }
    bool SetAnimations(ToggleStatus) override { return false; }
    ToggleStatus AboutThisBook() override { return {}; }
    bool SetAboutThisBook(ToggleStatus) override { return false; }
    ToggleStatus AutoBrightness() override { return {}; }
    bool SetAutoBrightness(ToggleStatus) override { return false; }
    ToggleStatus AutoPlayMedia() override { return {}; }
    bool SetAutoPlayMedia(ToggleStatus) override { return false; }
    ToggleStatus BookMentions() override { return {}; }
    bool SetBookMentions(ToggleStatus) override { return false; }
    ToggleStatus ContinuousScrolling() override { return values_.scrolling; }
    bool SetContinuousScrolling(ToggleStatus) override { return false; }
    ToggleStatus CropMargins() override { return {}; }
    bool SetCropMargins(ToggleStatus) override { return false; }
    ToggleStatus FitToScreen() override { return {}; }
    bool SetFitToScreen(ToggleStatus) override { return false; }
    ToggleStatus Hyphenation() override { return {}; }
    bool SetHyphenation(ToggleStatus) override { return false; }
    ToggleStatus HighlightMenu() override { return {}; }
    bool SetHighlightMenu(ToggleStatus) override { return false; }
    ToggleStatus MultiChoiceHints() override { return {}; }
    bool SetMultiChoiceHints(ToggleStatus) override { return false; }
    ToggleStatus PageOrientationLock() override { return {}; }
    bool SetPageOrientationLock(ToggleStatus) override { return false; }
    ToggleStatus PageRefresh() override { return {}; }
    bool SetPageRefresh(ToggleStatus) override { return false; }
    ToggleStatus PageTurnAnimation() override { return {}; }
    bool SetPageTurnAnimation(ToggleStatus) override { return false; }
    ToggleStatus Pinyin() override { return {}; }
    bool SetPinyin(ToggleStatus) override { return false; }
    ToggleStatus PopularHighlights() override { return {}; }
    bool SetPopularHighlights(ToggleStatus) override { return false; }
    ToggleStatus PreviewDoublePageSpread() override { return {}; }
    bool SetPreviewDoublePageSpread(ToggleStatus) override { return false; }
    ToggleStatus ReadingClock() override { return {}; }
    bool SetReadingClock(ToggleStatus) override { return false; }
    ToggleStatus ReadingRuler() override { return values_.ruler; }
    bool SetReadingRuler(ToggleStatus) override { return false; }
    ToggleStatus RealTimeTextHighlighting() override { return {}; }
    bool SetRealTimeTextHighlighting(ToggleStatus) override { return false; }
    ToggleStatus ShowMedia() override { return values_.show_media; }
    bool SetShowMedia(ToggleStatus) override { return false; }
    ToggleStatus VerticalScrolling() override { return {}; }
    bool SetVerticalScrolling(ToggleStatus) override { return false; }
    ToggleStatus VirtualPanel() override { return {}; }
    bool SetVirtualPanel(ToggleStatus) override { return false; }
    ToggleStatus Glossa() override { return {}; }
    bool SetGlossa(ToggleStatus) override { return false; }

private:
    ProbePresetValues values_;
};

} // namespace presets
} // namespace psdk
