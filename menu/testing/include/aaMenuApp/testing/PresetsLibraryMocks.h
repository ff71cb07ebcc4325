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

#include "MockReadingPreset.h"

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

// The presets library's own double of a reading preset.
using MockReadingPreset = psdk::presets::MockReadingPreset;

} // namespace testing
} // namespace aaMenuApp
