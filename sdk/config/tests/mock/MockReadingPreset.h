#pragma once

#include "psdk/presets/ReadingPreset.h"

#include <gmock/gmock.h>

#include <string>
#include <unordered_map>

// A reading preset whose every answer the test decides.
namespace psdk {
namespace presets {

class MockReadingPreset : public ReadingPreset {
public:
    MOCK_METHOD(int, Id, (), (override));
    MOCK_METHOD(std::string, Name, (), (override));
    MOCK_METHOD(presets::PresetType, Type, (), (override));
    MOCK_METHOD(presets::BuiltInType, BuiltInType, (), (override));
    MOCK_METHOD(bool, Active, (), (override));
    MOCK_METHOD(bool, Visible, (), (override));
    MOCK_METHOD(bool, UsePublisherFont, (), (override));
    MOCK_METHOD(int, Brightness, (), (override));
    MOCK_METHOD(bool, SetBrightness, (int value), (override));
    MOCK_METHOD(float, ReadingRulerOpacity, (), (override));
    MOCK_METHOD(bool, SetReadingRulerOpacity, (float value), (override));
    MOCK_METHOD(int, ContrastIndex, (), (override));
    MOCK_METHOD(bool, SetContrastIndex, (int value), (override));
    MOCK_METHOD(int, Contrast, (), (override));
    MOCK_METHOD(int, FontBoldnessIndex, (), (override));
    MOCK_METHOD(int, StoredFontBoldnessIndex, (), (override));
    MOCK_METHOD(bool, setBoldness, (int value), (override));
    MOCK_METHOD(float, FontBoldness, (), (override));
    MOCK_METHOD(int, FontSizeIndex, (), (override));
    MOCK_METHOD(bool, SetFontSizeIndex, (int value), (override));
    MOCK_METHOD(float, FontSize, (), (override));
    MOCK_METHOD(ColumnCountModeType, ColumnCountModeBooks, (), (override));
    MOCK_METHOD(bool, SetColumnCountModeBooks, (ColumnCountModeType value), (override));
    MOCK_METHOD(int, ColumnCountValueBooks, (), (override));
    MOCK_METHOD(ColumnCountModeType, ColumnCountModePeriodicals, (), (override));
    MOCK_METHOD(bool, SetColumnCountModePeriodicals, (ColumnCountModeType value), (override));
    MOCK_METHOD(int, ColumnCountValuePeriodicals, (), (override));
    MOCK_METHOD(long long, FontId, (), (override));
    MOCK_METHOD(bool, SetFontId, (long long value), (override));
    MOCK_METHOD(presets::FontType, FontType, (), (override));
    MOCK_METHOD(std::string, FontFamilyName, (), (override));
    MOCK_METHOD((std::unordered_map<std::string, std::string>), FontIdsByLanguage, (), (override));
    MOCK_METHOD(JustificationModeType, JustificationMode, (), (override));
    MOCK_METHOD(bool, SetJustificationMode, (JustificationModeType value), (override));
    MOCK_METHOD(LanguageForHintsType, LanguageForHints, (), (override));
    MOCK_METHOD(bool, SetLanguageForHints, (LanguageForHintsType value), (override));
    MOCK_METHOD(LineSpacingModeType, LineSpacingMode, (), (override));
    MOCK_METHOD(bool, SetLineSpacingMode, (LineSpacingModeType value), (override));
    MOCK_METHOD(float, LineSpacingValue, (), (override));
    MOCK_METHOD(PageColorModeType, PageColorMode, (), (override));
    MOCK_METHOD(bool, SetPageColorMode, (PageColorModeType value), (override));
    MOCK_METHOD(PageColorSet, PageColorValue, (), (override));
    MOCK_METHOD(PageMarginModeType, PageMarginMode, (), (override));
    MOCK_METHOD(bool, SetPageMarginMode, (PageMarginModeType value), (override));
    MOCK_METHOD(PageMargin, PageMarginValue, (), (override));
    MOCK_METHOD(PageMarginModeType, PageMarginModePdf, (), (override));
    MOCK_METHOD(bool, SetPageMarginModePdf, (PageMarginModeType value), (override));
    MOCK_METHOD(PageMargin, PageMarginPdfValue, (), (override));
    MOCK_METHOD(PageOrientationModeType, OrientationMode, (), (override));
    MOCK_METHOD(bool, SetOrientationMode, (PageOrientationModeType value), (override));
    MOCK_METHOD(ReadingProgressModeType, ReadingProgressMode, (), (override));
    MOCK_METHOD(bool, SetReadingProgress, (ReadingProgressModeType value), (override));
    MOCK_METHOD(ReadingRulerColorType, ReadingRulerColor, (), (override));
    MOCK_METHOD(bool, SetReadingRulerColor, (ReadingRulerColorType value), (override));
    MOCK_METHOD(RgbaColor, ReadingRulerColorValue, (), (override));
    MOCK_METHOD(ReadingRulerStyleType, ReadingRulerStyle, (), (override));
    MOCK_METHOD(bool, SetReadingRulerStyle, (ReadingRulerStyleType value), (override));
    MOCK_METHOD(ToggleStatus, Animations, (), (override));
    MOCK_METHOD(bool, SetAnimations, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, AboutThisBook, (), (override));
    MOCK_METHOD(bool, SetAboutThisBook, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, AutoBrightness, (), (override));
    MOCK_METHOD(bool, SetAutoBrightness, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, AutoPlayMedia, (), (override));
    MOCK_METHOD(bool, SetAutoPlayMedia, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, BookMentions, (), (override));
    MOCK_METHOD(bool, SetBookMentions, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, ContinuousScrolling, (), (override));
    MOCK_METHOD(bool, SetContinuousScrolling, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, CropMargins, (), (override));
    MOCK_METHOD(bool, SetCropMargins, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, FitToScreen, (), (override));
    MOCK_METHOD(bool, SetFitToScreen, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, Hyphenation, (), (override));
    MOCK_METHOD(bool, SetHyphenation, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, HighlightMenu, (), (override));
    MOCK_METHOD(bool, SetHighlightMenu, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, MultiChoiceHints, (), (override));
    MOCK_METHOD(bool, SetMultiChoiceHints, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, PageOrientationLock, (), (override));
    MOCK_METHOD(bool, SetPageOrientationLock, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, PageRefresh, (), (override));
    MOCK_METHOD(bool, SetPageRefresh, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, PageTurnAnimation, (), (override));
    MOCK_METHOD(bool, SetPageTurnAnimation, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, Pinyin, (), (override));
    MOCK_METHOD(bool, SetPinyin, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, PopularHighlights, (), (override));
    MOCK_METHOD(bool, SetPopularHighlights, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, PreviewDoublePageSpread, (), (override));
    MOCK_METHOD(bool, SetPreviewDoublePageSpread, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, ReadingClock, (), (override));
    MOCK_METHOD(bool, SetReadingClock, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, ReadingRuler, (), (override));
    MOCK_METHOD(bool, SetReadingRuler, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, RealTimeTextHighlighting, (), (override));
    MOCK_METHOD(bool, SetRealTimeTextHighlighting, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, ShowMedia, (), (override));
    MOCK_METHOD(bool, SetShowMedia, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, VerticalScrolling, (), (override));
    MOCK_METHOD(bool, SetVerticalScrolling, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, VirtualPanel, (), (override));
    MOCK_METHOD(bool, SetVirtualPanel, (ToggleStatus value), (override));
    MOCK_METHOD(ToggleStatus, Glossa, (), (override));
    MOCK_METHOD(bool, SetGlossa, (ToggleStatus value), (override));
};

} // namespace presets
} // namespace psdk
