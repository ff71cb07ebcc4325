#pragma once

#include "psdk/presets/AaSettingsConfiguration.h"
#include "psdk/presets/FontManager.h"

#include "fonts/ReadingFontListConfig.h"

#include "pndk/format/JsonObject.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {

// The rule book over one of the two configuration texts compiled into the
// library (iOS for device type 4, e-paper for every other type), chosen at
// construction along with the font list provider.
//
// Each setting of the text carries a decision tree, walked with words
// computed from the contexts down to the name of its variant, the block of
// values that applies. The walk is lazy and wholesale: a context change only
// marks the resolution stale, and the next read resolves every setting of
// the text at once.
//
// Not thread-safe (see AaSettingsConfiguration).
class AaSettingsConfigurationImpl : public AaSettingsConfiguration {
public:
    AaSettingsConfigurationImpl(std::shared_ptr<FontManager> fontManager, const DeviceContext& device,
                                const BookContext& book, const ViewContext& view);
    // The same over `configurationText` in place of the compiled-in text of
    // the device type; the font list provider is still the device type's.
    // Text that is no JSON object holds no setting.
    AaSettingsConfigurationImpl(std::shared_ptr<FontManager> fontManager, const DeviceContext& device,
                                const BookContext& book, const ViewContext& view,
                                const std::string& configurationText);
    ~AaSettingsConfigurationImpl() override;

    AaSettingsConfigurationImpl(const AaSettingsConfigurationImpl&) = delete;
    AaSettingsConfigurationImpl& operator=(const AaSettingsConfigurationImpl&) = delete;

    // The resolved variant of `type`, resolving first when the contexts
    // changed; an empty object for a type the text does not hold. The
    // reference stays valid only until the next resolution: do not keep it
    // across a call that may resolve (any read after a context change).
    const pndk::format::JsonObject& GetSettingConfig(AaSettingType type);
    // Every setting type named at the top level of the text, ascending,
    // whatever the contexts.
    std::vector<AaSettingType> ConfiguredSettings() const;
    // Resolves every setting of the text for the current contexts, replacing
    // all earlier entries at once. Logs each variant at VERBOSE.
    void ParseConfiguration();
    // The "DEPENDENTS" lists read so far: each setting's list is read the
    // first time the setting is resolved and kept for the object's life.
    std::map<AaSettingType, std::vector<AaSettingType>> Dependents() const;
    // 0 <= index < the number of options of `type`.
    bool IsValidOptionIndex(AaSettingType type, int index);

    bool SetDeviceContext(const DeviceContext& context) override;
    bool SetBookContext(const BookContext& context) override;
    bool SetViewContext(const ViewContext& context) override;

    std::vector<AaSettingType> SupportedSettings() override;
    std::vector<AaSettingType> VisibleSettings() override;
    std::vector<AaSettingType> EnabledSettings(const std::shared_ptr<ReadingPreset>& preset) override;
    bool AaSettingSupported(AaSettingType type) override;
    bool AaSettingVisible(AaSettingType type) override;
    bool AaSettingEnabled(AaSettingType type, const std::shared_ptr<ReadingPreset>& preset) override;

    // The renderer's word on justification and on more than one column.
    // Both start true, outlive context changes and take effect at the next
    // enablement question.
    void SetJustificationAllowed(bool allowed);
    void SetColumnCountAllowed(bool allowed);
    bool ColumnCountAllowed() const;
    // Whether `fontId` may be set bold for the open book: FONT_BOLDNESS is
    // visible and the book's format, language and font allow it.
    bool FontBoldnessAllowed(long long fontId);

    // The book's publisher font (its id; -1 where the platform has none).
    long long PublisherFontId();
    // `fontId` when the open book offers it; otherwise the first default
    // system or reader font, the first default downloaded font, the
    // publisher font or the first font offered, in that order of
    // preference (logged); -1 when nothing is offered.
    long long ResolveFontId(long long fontId);
    // The publisher font's id when it is offered; otherwise -1 ("keep the
    // font used last") on the platforms that fall back so, else
    // ResolveFontId's choice.
    long long AvailablePublisherFontId();
    // For a book of any format but TARN7, the regular face's id of the bold
    // face `fontId` (-1 when the regular face is not offered); -1 for any
    // other font or format.
    long long SolenBoldFallbackFontId(long long fontId, int bookFormat);
    // The first offered font of `family` (byte for byte) and `type`; -1.
    long long FontOptionIdForFamily(const std::string& family, FontType type);
    // The fonts the reader installed, over all languages (a font listed for
    // two languages counts twice). Reads the user font list afresh.
    int SideloadedFontCount();

    int BrightnessDefault(BuiltInType type) override;
    float ReadingRulerOpacityDefault(BuiltInType type) override;
    std::pair<float, float> ReadingRulerOpacityRange(BuiltInType type) override;
    int ContrastDefault(BuiltInType type) override;
    std::vector<float> ContrastRamp() override;
    bool IsValidContrastIndex(int index) override;
    int FontBoldnessDefault(BuiltInType type) override;
    std::vector<float> FontBoldnessRamp() override;
    bool IsValidFontBoldnessIndex(int index) override;
    int FontSizeDefault(BuiltInType type) override;
    std::vector<float> FontSizeRamp() override;
    bool IsValidFontSizeIndex(int index) override;

    ColumnCountModeType ColumnCountModeBooksDefault(BuiltInType type) override;
    std::unordered_map<ColumnCountModeType, int> ColumnCountModeBooksOptions() override;
    ColumnCountModeType ColumnCountModePeriodicalsDefault(BuiltInType type) override;
    std::unordered_map<ColumnCountModeType, int> ColumnCountModePeriodicalsOptions() override;

    long long FontIdDefault(BuiltInType type) override;
    std::vector<FontInfo> getFontOptions() override;
    FontInfo PublisherFontInfo() override;
    void RefreshUserFonts() override;
    std::unordered_map<std::string, std::vector<FontInfo>> AllFontLists() override;

    JustificationModeType JustificationModeDefault(BuiltInType type) override;
    std::vector<JustificationModeType> JustificationModeOptions() override;
    LanguageForHintsType LanguageForHintsDefault(BuiltInType type) override;
    std::vector<LanguageForHintsType> LanguageForHintsOptions() override;
    LineSpacingModeType LineSpacingModeDefault(BuiltInType type) override;
    std::unordered_map<LineSpacingModeType, float> LineSpacingModeOptions() override;
    PageColorModeType PageColorModeDefault(BuiltInType type) override;
    std::unordered_map<PageColorModeType, PageColorSet> PageColorModeOptions() override;
    PageMarginModeType PageMarginModeDefault(BuiltInType type) override;
    std::unordered_map<PageMarginModeType, PageMargin> PageMarginModeOptions(ColumnCountModeType columns) override;
    PageMarginModeType PageMarginModePdfDefault(BuiltInType type) override;
    std::unordered_map<PageMarginModeType, PageMargin> PageMarginModePdfOptions(ColumnCountModeType columns) override;
    PageOrientationModeType PageOrientationModeDefault(BuiltInType type) override;
    std::vector<PageOrientationModeType> PageOrientationModeOptions() override;
    ReadingProgressModeType ReadingProgressModeDefault(BuiltInType type) override;
    std::unordered_map<ReadingProgressModeType, bool> ReadingProgressModeOptions() override;
    std::vector<ReadingProgressModeType> ReadingProgressModeOptionList() override;
    ReadingRulerColorType ReadingRulerColorDefault(BuiltInType type) override;
    std::unordered_map<ReadingRulerColorType, RgbaColor> ReadingRulerColorOptions() override;
    ReadingRulerStyleType ReadingRulerStyleDefault(BuiltInType type) override;
    std::vector<ReadingRulerStyleType> ReadingRulerStyleOptions() override;

    ToggleStatus AnimationDefault(BuiltInType type) override;
    ToggleStatus AboutThisBookDefault(BuiltInType type) override;
    ToggleStatus AutoBrightnessDefault(BuiltInType type) override;
    ToggleStatus AutoPlayMediaDefault(BuiltInType type) override;
    ToggleStatus BookMentionsDefault(BuiltInType type) override;
    ToggleStatus ContinuousScrollingDefault(BuiltInType type) override;
    ToggleStatus CropMarginsDefault(BuiltInType type) override;
    ToggleStatus FitToScreenDefault(BuiltInType type) override;
    ToggleStatus HyphenationDefault(BuiltInType type) override;
    ToggleStatus HighlightMenuDefault(BuiltInType type) override;
    ToggleStatus MultiChoiceHintsDefault(BuiltInType type) override;
    ToggleStatus PageOrientationLockDefault(BuiltInType type) override;
    ToggleStatus PageRefreshDefault(BuiltInType type) override;
    ToggleStatus PageTurnAnimationDefault(BuiltInType type) override;
    ToggleStatus PinyinDefault(BuiltInType type) override;
    ToggleStatus PopularHighlightsDefault(BuiltInType type) override;
    ToggleStatus PreviewDoublePageSpreadDefault(BuiltInType type) override;
    ToggleStatus ReadingClockDefault(BuiltInType type) override;
    ToggleStatus ReadingPresetsDefault(BuiltInType type) override;
    ToggleStatus ReadingRulerDefault(BuiltInType type) override;
    ToggleStatus RealTimeTextHighlightingDefault(BuiltInType type) override;
    ToggleStatus ShowMediaDefault(BuiltInType type) override;
    ToggleStatus VerticalScrollingDefault(BuiltInType type) override;
    ToggleStatus VirtualPanelDefault(BuiltInType type) override;
    ToggleStatus GlossaDefault(BuiltInType type) override;

private:
    friend FontInfo FontInfoForId(AaSettingsConfigurationImpl& ruleBook, long long fontId);

    struct ResolvedSetting {
        bool supported = false;
        pndk::format::JsonObject variant;
    };
    using ResolvedSettings = std::map<AaSettingType, ResolvedSetting>;

    // The current resolution, made first when the contexts changed. Its
    // entries live as long as the pointer does, even across a later
    // resolution, so a reader holding it never sees a freed variant.
    std::shared_ptr<const ResolvedSettings> Resolution();
    // read(variant of `type`) over a held resolution.
    template <typename Read>
    auto ReadVariant(AaSettingType type, Read&& read);
    ToggleStatus ToggleDefaultOf(AaSettingType setting, BuiltInType type);
    // Resolves one setting of the text; `next` receives its entry.
    void ResolveSetting(AaSettingType type, const pndk::format::JsonObject& entry, ResolvedSettings& next);
    void ReadDependents(AaSettingType type, const pndk::format::JsonObject& entry);

    bool BoldnessAllowedFor(long long fontId);
    bool JustificationAllowedFor(float fontSize, const PageMargin& margins) const;
    // False for a manga book the preset or the view shows in landscape.
    bool MangaLayoutAllowed(ReadingPreset& preset) const;
    std::vector<FontInfo> ReadingFontsForCurrentLanguage();
    void SortFontList(std::vector<FontInfo>& fonts) const;

    DeviceContext device_;
    BookContext book_;
    ViewContext view_;
    bool dirty_ = true;
    pndk::format::JsonObject configuration_;
    std::shared_ptr<const ResolvedSettings> resolved_;
    std::shared_ptr<FontManager> fontManager_;
    std::unique_ptr<ReadingFontListConfig> fontListConfig_;
    pndk::format::JsonObject emptyVariant_;
    std::string userFontGroupKey_ = "all";
    std::map<AaSettingType, std::vector<AaSettingType>> dependents_;
    bool justificationAllowed_ = true;
    bool columnCountAllowed_ = true;
    bool verticalText_ = false;
};

// Lookups of the reading preset. The FONT_ID variant's default family of
// `type`, read afresh; "" when absent or null.
std::string DefaultFontFamily(AaSettingsConfigurationImpl& ruleBook, BuiltInType type);
// Source and family of the first offered font with `fontId`; INVALID / ""
// when the open book does not offer it.
FontType FontTypeForId(AaSettingsConfigurationImpl& ruleBook, long long fontId);
std::string FontFamilyNameForId(AaSettingsConfigurationImpl& ruleBook, long long fontId);
// The font with `fontId` among all reading fonts, the installed fonts and
// the publisher font, offered or not; DefaultFontInfo() when none has it.
FontInfo FontInfoForId(AaSettingsConfigurationImpl& ruleBook, long long fontId);

// Forgets the default font families that FontIdDefault keeps for the
// process (see testing::ResetProcessCaches).
void ResetDefaultFontFamilies();

template <typename Read>
auto AaSettingsConfigurationImpl::ReadVariant(AaSettingType type, Read&& read)
{
    const std::shared_ptr<const ResolvedSettings> held = Resolution();
    const auto found = held->find(type);
    return read(found == held->end() ? emptyVariant_ : found->second.variant);
}

} // namespace presets
} // namespace psdk
