#pragma once

#include <string>
#include <unordered_map>

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Export.h"
#include "psdk/presets/FontType.h"
#include "psdk/presets/PageColorSet.h"
#include "psdk/presets/PageMargin.h"

namespace psdk {
namespace presets {

// One reading preset: a named set of values for every reading setting. The
// settings menu holds the active preset through this interface.
//
// Getters give the value the preset holds, else the rule book's default for
// the current contexts; they report no failure. Setters return true when the
// value is taken (also when it was held already) and false when the rule
// book refuses it; a change to a preset that is not the custom preset first
// turns it into the custom preset.
//
// Not thread-safe: one thread at a time. The order of the operations is part
// of the interface; add nothing in between.
class PSDK_EXPORT ReadingPreset {
public:
    virtual ~ReadingPreset() = default;

    // Identity (record id in the presets store, name, kind, flags).
    virtual int Id() = 0;
    virtual std::string Name() = 0;
    virtual presets::PresetType Type() = 0;
    virtual presets::BuiltInType BuiltInType() = 0;
    virtual bool Active() = 0;
    virtual bool Visible() = 0;
    virtual bool UsePublisherFont() = 0;

    // BRIGHTNESS (1).
    virtual int Brightness() = 0;
    virtual bool SetBrightness(int value) = 0;

    // READING_RULER_OPACITY (2).
    virtual float ReadingRulerOpacity() = 0;
    virtual bool SetReadingRulerOpacity(float value) = 0;

    // CONTRAST (3): the index, and the ramp value at it.
    virtual int ContrastIndex() = 0;
    virtual bool SetContrastIndex(int value) = 0;
    virtual int Contrast() = 0;

    // FONT_BOLDNESS (4): the index after the boldness rule, the index as held,
    // and the ramp value.
    virtual int FontBoldnessIndex() = 0;
    virtual int StoredFontBoldnessIndex() = 0;
    virtual bool setBoldness(int value) = 0;
    virtual float FontBoldness() = 0;

    // FONT_SIZE (5): the index bounded by the ramp, and the ramp value.
    virtual int FontSizeIndex() = 0;
    virtual bool SetFontSizeIndex(int value) = 0;
    virtual float FontSize() = 0;

    // COLUMN_COUNT_MODE_BOOKS (6) and COLUMN_COUNT_MODE_PERIODICALS (7): the mode
    // and the column count it stands for.
    virtual ColumnCountModeType ColumnCountModeBooks() = 0;
    virtual bool SetColumnCountModeBooks(ColumnCountModeType value) = 0;
    virtual int ColumnCountValueBooks() = 0;
    virtual ColumnCountModeType ColumnCountModePeriodicals() = 0;
    virtual bool SetColumnCountModePeriodicals(ColumnCountModeType value) = 0;
    virtual int ColumnCountValuePeriodicals() = 0;

    // FONT_ID (8): the font in use, its source and family, and the family per
    // font language.
    virtual long long FontId() = 0;
    virtual bool SetFontId(long long value) = 0;
    virtual presets::FontType FontType() = 0;
    virtual std::string FontFamilyName() = 0;
    virtual std::unordered_map<std::string, std::string> FontIdsByLanguage() = 0;

    // JUSTIFICATION_MODE (9).
    virtual JustificationModeType JustificationMode() = 0;
    virtual bool SetJustificationMode(JustificationModeType value) = 0;

    // LANGUAGE_FOR_HINTS (10).
    virtual LanguageForHintsType LanguageForHints() = 0;
    virtual bool SetLanguageForHints(LanguageForHintsType value) = 0;

    // LINE_SPACING_MODE (11): the mode and its spacing.
    virtual LineSpacingModeType LineSpacingMode() = 0;
    virtual bool SetLineSpacingMode(LineSpacingModeType value) = 0;
    virtual float LineSpacingValue() = 0;

    // PAGE_COLOR_MODE (12): the mode and its colours.
    virtual PageColorModeType PageColorMode() = 0;
    virtual bool SetPageColorMode(PageColorModeType value) = 0;
    virtual PageColorSet PageColorValue() = 0;

    // PAGE_MARGIN_MODE (13) and PAGE_MARGIN_MODE_PDF (14): the modes and their margins.
    virtual PageMarginModeType PageMarginMode() = 0;
    virtual bool SetPageMarginMode(PageMarginModeType value) = 0;
    virtual PageMargin PageMarginValue() = 0;
    virtual PageMarginModeType PageMarginModePdf() = 0;
    virtual bool SetPageMarginModePdf(PageMarginModeType value) = 0;
    virtual PageMargin PageMarginPdfValue() = 0;

    // PAGE_ORIENTATION_MODE (15).
    virtual PageOrientationModeType OrientationMode() = 0;
    virtual bool SetOrientationMode(PageOrientationModeType value) = 0;

    // READING_PROGRESS_MODE (16).
    virtual ReadingProgressModeType ReadingProgressMode() = 0;
    virtual bool SetReadingProgress(ReadingProgressModeType value) = 0;

    // READING_RULER_COLOR (17): the colour name and its colour.
    virtual ReadingRulerColorType ReadingRulerColor() = 0;
    virtual bool SetReadingRulerColor(ReadingRulerColorType value) = 0;
    virtual RgbaColor ReadingRulerColorValue() = 0;

    // READING_RULER_STYLE (18).
    virtual ReadingRulerStyleType ReadingRulerStyle() = 0;
    virtual bool SetReadingRulerStyle(ReadingRulerStyleType value) = 0;

    // The on/off settings ANIMATION (19) to GLOSSA (43); READING_PRESETS (37)
    // has neither getter nor setter.
    virtual ToggleStatus Animations() = 0;
    virtual bool SetAnimations(ToggleStatus value) = 0;
    virtual ToggleStatus AboutThisBook() = 0;
    virtual bool SetAboutThisBook(ToggleStatus value) = 0;
    virtual ToggleStatus AutoBrightness() = 0;
    virtual bool SetAutoBrightness(ToggleStatus value) = 0;
    virtual ToggleStatus AutoPlayMedia() = 0;
    virtual bool SetAutoPlayMedia(ToggleStatus value) = 0;
    virtual ToggleStatus BookMentions() = 0;
    virtual bool SetBookMentions(ToggleStatus value) = 0;
    virtual ToggleStatus ContinuousScrolling() = 0;
    virtual bool SetContinuousScrolling(ToggleStatus value) = 0;
    virtual ToggleStatus CropMargins() = 0;
    virtual bool SetCropMargins(ToggleStatus value) = 0;
    virtual ToggleStatus FitToScreen() = 0;
    virtual bool SetFitToScreen(ToggleStatus value) = 0;
    virtual ToggleStatus Hyphenation() = 0;
    virtual bool SetHyphenation(ToggleStatus value) = 0;
    virtual ToggleStatus HighlightMenu() = 0;
    virtual bool SetHighlightMenu(ToggleStatus value) = 0;
    virtual ToggleStatus MultiChoiceHints() = 0;
    virtual bool SetMultiChoiceHints(ToggleStatus value) = 0;
    virtual ToggleStatus PageOrientationLock() = 0;
    virtual bool SetPageOrientationLock(ToggleStatus value) = 0;
    virtual ToggleStatus PageRefresh() = 0;
    virtual bool SetPageRefresh(ToggleStatus value) = 0;
    virtual ToggleStatus PageTurnAnimation() = 0;
    virtual bool SetPageTurnAnimation(ToggleStatus value) = 0;
    virtual ToggleStatus Pinyin() = 0;
    virtual bool SetPinyin(ToggleStatus value) = 0;
    virtual ToggleStatus PopularHighlights() = 0;
    virtual bool SetPopularHighlights(ToggleStatus value) = 0;
    virtual ToggleStatus PreviewDoublePageSpread() = 0;
    virtual bool SetPreviewDoublePageSpread(ToggleStatus value) = 0;
    virtual ToggleStatus ReadingClock() = 0;
    virtual bool SetReadingClock(ToggleStatus value) = 0;
    virtual ToggleStatus ReadingRuler() = 0;
    virtual bool SetReadingRuler(ToggleStatus value) = 0;
    virtual ToggleStatus RealTimeTextHighlighting() = 0;
    virtual bool SetRealTimeTextHighlighting(ToggleStatus value) = 0;
    virtual ToggleStatus ShowMedia() = 0;
    virtual bool SetShowMedia(ToggleStatus value) = 0;
    virtual ToggleStatus VerticalScrolling() = 0;
    virtual bool SetVerticalScrolling(ToggleStatus value) = 0;
    virtual ToggleStatus VirtualPanel() = 0;
    virtual bool SetVirtualPanel(ToggleStatus value) = 0;
    virtual ToggleStatus Glossa() = 0;
    virtual bool SetGlossa(ToggleStatus value) = 0;
};

} // namespace presets
} // namespace psdk
