#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>

#include "psdk/presets/AaSettingsConfiguration.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetsManager.h"

// GMock doubles of the presets library's interfaces that the settings menu
// calls, one method per virtual operation, for the menu's unit tests.
namespace aaMenuApp {
namespace testing {

class MockReadingPresetsManager : public psdk::presets::ReadingPresetsManager {
public:
    MOCK_METHOD(psdk::presets::ReadingPresetInfo, PresetInfo, (int id), (override));
    MOCK_METHOD(std::vector<psdk::presets::ReadingPresetInfo>, PresetInfoList, (), (override));
    MOCK_METHOD(std::vector<psdk::presets::ReadingPresetInfo>, BuiltInPresetInfoList, (), (override));
    MOCK_METHOD(std::vector<psdk::presets::ReadingPresetInfo>, UserDefinedPresetInfoList, (), (override));
    MOCK_METHOD(psdk::presets::ReadingPresetInfo, CustomPresetInfo, (), (override));
    MOCK_METHOD((std::unordered_map<int, psdk::presets::ReadingPresetInfo>), PresetInfoMap, (), (override));
    MOCK_METHOD(bool, changePreset, (int id), (override));
    MOCK_METHOD(bool, UpdatePreset, (int id), (override));
    MOCK_METHOD(bool, SavePreset, (const std::string& name), (override));
    MOCK_METHOD(bool, deletePreset, (int id), (override));
    MOCK_METHOD(bool, RenamePreset, (int id, const std::string& name), (override));
    MOCK_METHOD(bool, ShowPreset, (int id), (override));
    MOCK_METHOD(bool, HidePreset, (int id), (override));
    MOCK_METHOD(std::shared_ptr<psdk::presets::ReadingPreset>, ActivePreset, (), (override));
    MOCK_METHOD(std::shared_ptr<psdk::presets::AaSettingsConfiguration>, AaSettings, (), (override));
    MOCK_METHOD(std::shared_ptr<psdk::presets::FontManager>, FontManager, (), (override));
    MOCK_METHOD(void, AddObserver, (const std::shared_ptr<psdk::presets::ReadingPresetsObserver>& observer), (override));
    MOCK_METHOD(void, RemoveObserver, (const std::shared_ptr<psdk::presets::ReadingPresetsObserver>& observer), (override));
    MOCK_METHOD(void, MigratePresets, (const std::string& json), (override));
    MOCK_METHOD(void, JustificationAllowedByRenderer, (bool allowed), (override));
    MOCK_METHOD(void, ColumnCountAllowedByRenderer, (bool allowed), (override));
};

class MockContextManager : public psdk::presets::ContextManager {
public:
    MOCK_METHOD(bool, IsDeviceContextValid, (), (const, override));
    MOCK_METHOD(psdk::presets::DeviceContext, DeviceContext, (), (const, override));
    MOCK_METHOD(bool, SetDeviceContext, (const psdk::presets::DeviceContext& context), (override));
    MOCK_METHOD(bool, IsUserContextValid, (), (const, override));
    MOCK_METHOD(psdk::presets::UserContext, UserContext, (), (const, override));
    MOCK_METHOD(bool, SetUserContext, (const psdk::presets::UserContext& context), (override));
    MOCK_METHOD(bool, IsBookContextValid, (), (const, override));
    MOCK_METHOD(psdk::presets::BookContext, BookContext, (), (const, override));
    MOCK_METHOD(bool, SetBookContext, (const psdk::presets::BookContext& context), (override));
    MOCK_METHOD(bool, IsViewContextValid, (), (const, override));
    MOCK_METHOD(psdk::presets::ViewContext, ViewContext, (), (const, override));
    MOCK_METHOD(bool, SetViewContext, (const psdk::presets::ViewContext& context), (override));
    MOCK_METHOD(void, AddObserver, (const std::shared_ptr<psdk::presets::ContextObserver>& observer), (override));
    MOCK_METHOD(void, RemoveObserver, (const std::shared_ptr<psdk::presets::ContextObserver>& observer), (override));
    MOCK_METHOD(std::string, CachePath, (), (const, override));
    MOCK_METHOD(bool, PresetThemesEnabled, (), (const, override));
    MOCK_METHOD(void, SetPresetThemesEnabled, (bool enabled), (override));
    MOCK_METHOD(void, ResetToDefaults, (), (override));
};

class MockAaSettingsConfiguration : public psdk::presets::AaSettingsConfiguration {
public:
    MOCK_METHOD(bool, SetDeviceContext, (const psdk::presets::DeviceContext& context), (override));
    MOCK_METHOD(bool, SetBookContext, (const psdk::presets::BookContext& context), (override));
    MOCK_METHOD(bool, SetViewContext, (const psdk::presets::ViewContext& context), (override));
    MOCK_METHOD(std::vector<psdk::presets::AaSettingType>, SupportedSettings, (), (override));
    MOCK_METHOD(std::vector<psdk::presets::AaSettingType>, VisibleSettings, (), (override));
    MOCK_METHOD(std::vector<psdk::presets::AaSettingType>, EnabledSettings, (const std::shared_ptr<psdk::presets::ReadingPreset>& preset), (override));
    MOCK_METHOD(bool, AaSettingSupported, (psdk::presets::AaSettingType type), (override));
    MOCK_METHOD(bool, AaSettingVisible, (psdk::presets::AaSettingType type), (override));
    MOCK_METHOD(bool, AaSettingEnabled, (psdk::presets::AaSettingType type, const std::shared_ptr<psdk::presets::ReadingPreset>& preset), (override));
    MOCK_METHOD(int, BrightnessDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(float, ReadingRulerOpacityDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::pair<float, float>), ReadingRulerOpacityRange, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(int, ContrastDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<float>, ContrastRamp, (), (override));
    MOCK_METHOD(bool, IsValidContrastIndex, (int index), (override));
    MOCK_METHOD(int, FontBoldnessDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<float>, FontBoldnessRamp, (), (override));
    MOCK_METHOD(bool, IsValidFontBoldnessIndex, (int index), (override));
    MOCK_METHOD(int, FontSizeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<float>, FontSizeRamp, (), (override));
    MOCK_METHOD(bool, IsValidFontSizeIndex, (int index), (override));
    MOCK_METHOD(psdk::presets::ColumnCountModeType, ColumnCountModeBooksDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::ColumnCountModeType, int>), ColumnCountModeBooksOptions, (), (override));
    MOCK_METHOD(psdk::presets::ColumnCountModeType, ColumnCountModePeriodicalsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::ColumnCountModeType, int>), ColumnCountModePeriodicalsOptions, (), (override));
    MOCK_METHOD(long long, FontIdDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<psdk::presets::FontInfo>, getFontOptions, (), (override));
    MOCK_METHOD(psdk::presets::FontInfo, PublisherFontInfo, (), (override));
    MOCK_METHOD(void, RefreshUserFonts, (), (override));
    MOCK_METHOD((std::unordered_map<std::string, std::vector<psdk::presets::FontInfo>>), AllFontLists, (), (override));
    MOCK_METHOD(psdk::presets::JustificationModeType, JustificationModeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<psdk::presets::JustificationModeType>, JustificationModeOptions, (), (override));
    MOCK_METHOD(psdk::presets::LanguageForHintsType, LanguageForHintsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<psdk::presets::LanguageForHintsType>, LanguageForHintsOptions, (), (override));
    MOCK_METHOD(psdk::presets::LineSpacingModeType, LineSpacingModeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::LineSpacingModeType, float>), LineSpacingModeOptions, (), (override));
    MOCK_METHOD(psdk::presets::PageColorModeType, PageColorModeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::PageColorModeType, psdk::presets::PageColorSet>), PageColorModeOptions, (), (override));
    MOCK_METHOD(psdk::presets::PageMarginModeType, PageMarginModeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::PageMarginModeType, psdk::presets::PageMargin>), PageMarginModeOptions, (psdk::presets::ColumnCountModeType columns), (override));
    MOCK_METHOD(psdk::presets::PageMarginModeType, PageMarginModePdfDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::PageMarginModeType, psdk::presets::PageMargin>), PageMarginModePdfOptions, (psdk::presets::ColumnCountModeType columns), (override));
    MOCK_METHOD(psdk::presets::PageOrientationModeType, PageOrientationModeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<psdk::presets::PageOrientationModeType>, PageOrientationModeOptions, (), (override));
    MOCK_METHOD(psdk::presets::ReadingProgressModeType, ReadingProgressModeDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::ReadingProgressModeType, bool>), ReadingProgressModeOptions, (), (override));
    MOCK_METHOD(std::vector<psdk::presets::ReadingProgressModeType>, ReadingProgressModeOptionList, (), (override));
    MOCK_METHOD(psdk::presets::ReadingRulerColorType, ReadingRulerColorDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD((std::unordered_map<psdk::presets::ReadingRulerColorType, psdk::presets::RgbaColor>), ReadingRulerColorOptions, (), (override));
    MOCK_METHOD(psdk::presets::ReadingRulerStyleType, ReadingRulerStyleDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(std::vector<psdk::presets::ReadingRulerStyleType>, ReadingRulerStyleOptions, (), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AnimationDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AboutThisBookDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AutoBrightnessDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AutoPlayMediaDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, BookMentionsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ContinuousScrollingDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, CropMarginsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, FitToScreenDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, HyphenationDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, HighlightMenuDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, MultiChoiceHintsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PageOrientationLockDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PageRefreshDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PageTurnAnimationDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PinyinDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PopularHighlightsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PreviewDoublePageSpreadDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ReadingClockDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ReadingPresetsDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ReadingRulerDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, RealTimeTextHighlightingDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ShowMediaDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, VerticalScrollingDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, VirtualPanelDefault, (psdk::presets::BuiltInType type), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, GlossaDefault, (psdk::presets::BuiltInType type), (override));
};

class MockReadingPreset : public psdk::presets::ReadingPreset {
public:
    MOCK_METHOD(int, Id, (), (override));
    MOCK_METHOD(std::string, Name, (), (override));
    MOCK_METHOD(psdk::presets::PresetType, Type, (), (override));
    MOCK_METHOD(psdk::presets::BuiltInType, BuiltInType, (), (override));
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
    MOCK_METHOD(psdk::presets::ColumnCountModeType, ColumnCountModeBooks, (), (override));
    MOCK_METHOD(bool, SetColumnCountModeBooks, (psdk::presets::ColumnCountModeType value), (override));
    MOCK_METHOD(int, ColumnCountValueBooks, (), (override));
    MOCK_METHOD(psdk::presets::ColumnCountModeType, ColumnCountModePeriodicals, (), (override));
    MOCK_METHOD(bool, SetColumnCountModePeriodicals, (psdk::presets::ColumnCountModeType value), (override));
    MOCK_METHOD(int, ColumnCountValuePeriodicals, (), (override));
    MOCK_METHOD(long long, FontId, (), (override));
    MOCK_METHOD(bool, SetFontId, (long long value), (override));
    MOCK_METHOD(psdk::presets::FontType, FontType, (), (override));
    MOCK_METHOD(std::string, FontFamilyName, (), (override));
    MOCK_METHOD((std::unordered_map<std::string, std::string>), FontIdsByLanguage, (), (override));
    MOCK_METHOD(psdk::presets::JustificationModeType, JustificationMode, (), (override));
    MOCK_METHOD(bool, SetJustificationMode, (psdk::presets::JustificationModeType value), (override));
    MOCK_METHOD(psdk::presets::LanguageForHintsType, LanguageForHints, (), (override));
    MOCK_METHOD(bool, SetLanguageForHints, (psdk::presets::LanguageForHintsType value), (override));
    MOCK_METHOD(psdk::presets::LineSpacingModeType, LineSpacingMode, (), (override));
    MOCK_METHOD(bool, SetLineSpacingMode, (psdk::presets::LineSpacingModeType value), (override));
    MOCK_METHOD(float, LineSpacingValue, (), (override));
    MOCK_METHOD(psdk::presets::PageColorModeType, PageColorMode, (), (override));
    MOCK_METHOD(bool, SetPageColorMode, (psdk::presets::PageColorModeType value), (override));
    MOCK_METHOD(psdk::presets::PageColorSet, PageColorValue, (), (override));
    MOCK_METHOD(psdk::presets::PageMarginModeType, PageMarginMode, (), (override));
    MOCK_METHOD(bool, SetPageMarginMode, (psdk::presets::PageMarginModeType value), (override));
    MOCK_METHOD(psdk::presets::PageMargin, PageMarginValue, (), (override));
    MOCK_METHOD(psdk::presets::PageMarginModeType, PageMarginModePdf, (), (override));
    MOCK_METHOD(bool, SetPageMarginModePdf, (psdk::presets::PageMarginModeType value), (override));
    MOCK_METHOD(psdk::presets::PageMargin, PageMarginPdfValue, (), (override));
    MOCK_METHOD(psdk::presets::PageOrientationModeType, OrientationMode, (), (override));
    MOCK_METHOD(bool, SetOrientationMode, (psdk::presets::PageOrientationModeType value), (override));
    MOCK_METHOD(psdk::presets::ReadingProgressModeType, ReadingProgressMode, (), (override));
    MOCK_METHOD(bool, SetReadingProgress, (psdk::presets::ReadingProgressModeType value), (override));
    MOCK_METHOD(psdk::presets::ReadingRulerColorType, ReadingRulerColor, (), (override));
    MOCK_METHOD(bool, SetReadingRulerColor, (psdk::presets::ReadingRulerColorType value), (override));
    MOCK_METHOD(psdk::presets::RgbaColor, ReadingRulerColorValue, (), (override));
    MOCK_METHOD(psdk::presets::ReadingRulerStyleType, ReadingRulerStyle, (), (override));
    MOCK_METHOD(bool, SetReadingRulerStyle, (psdk::presets::ReadingRulerStyleType value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, Animations, (), (override));
    MOCK_METHOD(bool, SetAnimations, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AboutThisBook, (), (override));
    MOCK_METHOD(bool, SetAboutThisBook, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AutoBrightness, (), (override));
    MOCK_METHOD(bool, SetAutoBrightness, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, AutoPlayMedia, (), (override));
    MOCK_METHOD(bool, SetAutoPlayMedia, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, BookMentions, (), (override));
    MOCK_METHOD(bool, SetBookMentions, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ContinuousScrolling, (), (override));
    MOCK_METHOD(bool, SetContinuousScrolling, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, CropMargins, (), (override));
    MOCK_METHOD(bool, SetCropMargins, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, FitToScreen, (), (override));
    MOCK_METHOD(bool, SetFitToScreen, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, Hyphenation, (), (override));
    MOCK_METHOD(bool, SetHyphenation, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, HighlightMenu, (), (override));
    MOCK_METHOD(bool, SetHighlightMenu, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, MultiChoiceHints, (), (override));
    MOCK_METHOD(bool, SetMultiChoiceHints, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PageOrientationLock, (), (override));
    MOCK_METHOD(bool, SetPageOrientationLock, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PageRefresh, (), (override));
    MOCK_METHOD(bool, SetPageRefresh, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PageTurnAnimation, (), (override));
    MOCK_METHOD(bool, SetPageTurnAnimation, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, Pinyin, (), (override));
    MOCK_METHOD(bool, SetPinyin, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PopularHighlights, (), (override));
    MOCK_METHOD(bool, SetPopularHighlights, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, PreviewDoublePageSpread, (), (override));
    MOCK_METHOD(bool, SetPreviewDoublePageSpread, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ReadingClock, (), (override));
    MOCK_METHOD(bool, SetReadingClock, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ReadingRuler, (), (override));
    MOCK_METHOD(bool, SetReadingRuler, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, RealTimeTextHighlighting, (), (override));
    MOCK_METHOD(bool, SetRealTimeTextHighlighting, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, ShowMedia, (), (override));
    MOCK_METHOD(bool, SetShowMedia, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, VerticalScrolling, (), (override));
    MOCK_METHOD(bool, SetVerticalScrolling, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, VirtualPanel, (), (override));
    MOCK_METHOD(bool, SetVirtualPanel, (psdk::presets::ToggleStatus value), (override));
    MOCK_METHOD(psdk::presets::ToggleStatus, Glossa, (), (override));
    MOCK_METHOD(bool, SetGlossa, (psdk::presets::ToggleStatus value), (override));
};

} // namespace testing
} // namespace aaMenuApp
