// The defaults, ramps and option values of the rule book: each accessor
// reads its setting's resolved variant through one of the shared readers.
#include "AaSettingsConfigurationImpl.h"

#include "VariantReaders.h"

namespace psdk {
namespace presets {

using pndk::format::JsonObject;

int AaSettingsConfigurationImpl::BrightnessDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::BRIGHTNESS, [type](const JsonObject& v) { return IndexDefault(v, type); });
}

float AaSettingsConfigurationImpl::ReadingRulerOpacityDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::READING_RULER_OPACITY,
                       [type](const JsonObject& v) { return RangeDefault(v, type).default_value; });
}

std::pair<float, float> AaSettingsConfigurationImpl::ReadingRulerOpacityRange(BuiltInType type)
{
    return ReadVariant(AaSettingType::READING_RULER_OPACITY, [type](const JsonObject& v) {
        const FloatRange range = RangeDefault(v, type);
        return std::make_pair(range.lower_bound, range.upper_bound);
    });
}

int AaSettingsConfigurationImpl::ContrastDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::CONTRAST, [type](const JsonObject& v) { return IndexDefault(v, type); });
}

std::vector<float> AaSettingsConfigurationImpl::ContrastRamp()
{
    return ReadVariant(AaSettingType::CONTRAST, [](const JsonObject& v) { return Ramp(v); });
}

bool AaSettingsConfigurationImpl::IsValidContrastIndex(int index)
{
    return IsValidOptionIndex(AaSettingType::CONTRAST, index);
}

int AaSettingsConfigurationImpl::FontBoldnessDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::FONT_BOLDNESS, [type](const JsonObject& v) { return IndexDefault(v, type); });
}

std::vector<float> AaSettingsConfigurationImpl::FontBoldnessRamp()
{
    return ReadVariant(AaSettingType::FONT_BOLDNESS, [](const JsonObject& v) { return Ramp(v); });
}

bool AaSettingsConfigurationImpl::IsValidFontBoldnessIndex(int index)
{
    return IsValidOptionIndex(AaSettingType::FONT_BOLDNESS, index);
}

int AaSettingsConfigurationImpl::FontSizeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::FONT_SIZE, [type](const JsonObject& v) { return IndexDefault(v, type); });
}

std::vector<float> AaSettingsConfigurationImpl::FontSizeRamp()
{
    return ReadVariant(AaSettingType::FONT_SIZE, [](const JsonObject& v) { return Ramp(v); });
}

bool AaSettingsConfigurationImpl::IsValidFontSizeIndex(int index)
{
    return IsValidOptionIndex(AaSettingType::FONT_SIZE, index);
}

ColumnCountModeType AaSettingsConfigurationImpl::ColumnCountModeBooksDefault(BuiltInType type)
{
    // Vertical text is laid out in one column only, whatever the text says.
    if (verticalText_) {
        return ColumnCountModeType::SINGLE;
    }
    return ReadVariant(AaSettingType::COLUMN_COUNT_MODE_BOOKS,
                       [type](const JsonObject& v) { return EnumDefault<ColumnCountModeType>(v, type); });
}

std::unordered_map<ColumnCountModeType, int> AaSettingsConfigurationImpl::ColumnCountModeBooksOptions()
{
    if (verticalText_) {
        return {{ColumnCountModeType::SINGLE, 1}};
    }
    return ReadVariant(AaSettingType::COLUMN_COUNT_MODE_BOOKS, [](const JsonObject& v) { return ColumnCountMap(v); });
}

ColumnCountModeType AaSettingsConfigurationImpl::ColumnCountModePeriodicalsDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS,
                       [type](const JsonObject& v) { return EnumDefault<ColumnCountModeType>(v, type); });
}

std::unordered_map<ColumnCountModeType, int> AaSettingsConfigurationImpl::ColumnCountModePeriodicalsOptions()
{
    return ReadVariant(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS,
                       [](const JsonObject& v) { return ColumnCountMap(v); });
}

JustificationModeType AaSettingsConfigurationImpl::JustificationModeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::JUSTIFICATION_MODE,
                       [type](const JsonObject& v) { return EnumDefault<JustificationModeType>(v, type); });
}

std::vector<JustificationModeType> AaSettingsConfigurationImpl::JustificationModeOptions()
{
    return ReadVariant(AaSettingType::JUSTIFICATION_MODE,
                       [](const JsonObject& v) { return OptionList<JustificationModeType>(v); });
}

LanguageForHintsType AaSettingsConfigurationImpl::LanguageForHintsDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::LANGUAGE_FOR_HINTS,
                       [type](const JsonObject& v) { return EnumDefault<LanguageForHintsType>(v, type); });
}

std::vector<LanguageForHintsType> AaSettingsConfigurationImpl::LanguageForHintsOptions()
{
    return ReadVariant(AaSettingType::LANGUAGE_FOR_HINTS,
                       [](const JsonObject& v) { return OptionList<LanguageForHintsType>(v); });
}

LineSpacingModeType AaSettingsConfigurationImpl::LineSpacingModeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::LINE_SPACING_MODE,
                       [type](const JsonObject& v) { return EnumDefault<LineSpacingModeType>(v, type); });
}

std::unordered_map<LineSpacingModeType, float> AaSettingsConfigurationImpl::LineSpacingModeOptions()
{
    return ReadVariant(AaSettingType::LINE_SPACING_MODE, [](const JsonObject& v) { return LineSpacingFactorMap(v); });
}

PageColorModeType AaSettingsConfigurationImpl::PageColorModeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::PAGE_COLOR_MODE,
                       [type](const JsonObject& v) { return EnumDefault<PageColorModeType>(v, type); });
}

std::unordered_map<PageColorModeType, PageColorSet> AaSettingsConfigurationImpl::PageColorModeOptions()
{
    return ReadVariant(AaSettingType::PAGE_COLOR_MODE, [](const JsonObject& v) { return PageColorSetMap(v); });
}

PageMarginModeType AaSettingsConfigurationImpl::PageMarginModeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::PAGE_MARGIN_MODE,
                       [type](const JsonObject& v) { return EnumDefault<PageMarginModeType>(v, type); });
}

std::unordered_map<PageMarginModeType, PageMargin>
AaSettingsConfigurationImpl::PageMarginModeOptions(ColumnCountModeType columns)
{
    return ReadVariant(AaSettingType::PAGE_MARGIN_MODE,
                       [columns](const JsonObject& v) { return PageMarginMap(v, columns); });
}

PageMarginModeType AaSettingsConfigurationImpl::PageMarginModePdfDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::PAGE_MARGIN_MODE_PDF,
                       [type](const JsonObject& v) { return EnumDefault<PageMarginModeType>(v, type); });
}

std::unordered_map<PageMarginModeType, PageMargin>
AaSettingsConfigurationImpl::PageMarginModePdfOptions(ColumnCountModeType columns)
{
    return ReadVariant(AaSettingType::PAGE_MARGIN_MODE_PDF,
                       [columns](const JsonObject& v) { return PageMarginMap(v, columns); });
}

PageOrientationModeType AaSettingsConfigurationImpl::PageOrientationModeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::PAGE_ORIENTATION_MODE,
                       [type](const JsonObject& v) { return EnumDefault<PageOrientationModeType>(v, type); });
}

std::vector<PageOrientationModeType> AaSettingsConfigurationImpl::PageOrientationModeOptions()
{
    return ReadVariant(AaSettingType::PAGE_ORIENTATION_MODE,
                       [](const JsonObject& v) { return OptionList<PageOrientationModeType>(v); });
}

ReadingProgressModeType AaSettingsConfigurationImpl::ReadingProgressModeDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::READING_PROGRESS_MODE,
                       [type](const JsonObject& v) { return EnumDefault<ReadingProgressModeType>(v, type); });
}

std::unordered_map<ReadingProgressModeType, bool> AaSettingsConfigurationImpl::ReadingProgressModeOptions()
{
    return ReadVariant(AaSettingType::READING_PROGRESS_MODE,
                       [](const JsonObject& v) { return ProgressAvailabilityMap(v); });
}

std::vector<ReadingProgressModeType> AaSettingsConfigurationImpl::ReadingProgressModeOptionList()
{
    return ReadVariant(AaSettingType::READING_PROGRESS_MODE,
                       [](const JsonObject& v) { return OptionList<ReadingProgressModeType>(v); });
}

ReadingRulerColorType AaSettingsConfigurationImpl::ReadingRulerColorDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::READING_RULER_COLOR,
                       [type](const JsonObject& v) { return EnumDefault<ReadingRulerColorType>(v, type); });
}

std::unordered_map<ReadingRulerColorType, RgbaColor> AaSettingsConfigurationImpl::ReadingRulerColorOptions()
{
    return ReadVariant(AaSettingType::READING_RULER_COLOR, [](const JsonObject& v) { return RulerColorMap(v); });
}

ReadingRulerStyleType AaSettingsConfigurationImpl::ReadingRulerStyleDefault(BuiltInType type)
{
    return ReadVariant(AaSettingType::READING_RULER_STYLE,
                       [type](const JsonObject& v) { return EnumDefault<ReadingRulerStyleType>(v, type); });
}

std::vector<ReadingRulerStyleType> AaSettingsConfigurationImpl::ReadingRulerStyleOptions()
{
    return ReadVariant(AaSettingType::READING_RULER_STYLE,
                       [](const JsonObject& v) { return OptionList<ReadingRulerStyleType>(v); });
}

ToggleStatus AaSettingsConfigurationImpl::ToggleDefaultOf(AaSettingType setting, BuiltInType type)
{
    return ReadVariant(setting, [type](const JsonObject& v) { return ToggleDefault(v, type); });
}

ToggleStatus AaSettingsConfigurationImpl::AnimationDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::ANIMATION, type);
}

ToggleStatus AaSettingsConfigurationImpl::AboutThisBookDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::ABOUT_THIS_BOOK, type);
}

ToggleStatus AaSettingsConfigurationImpl::AutoBrightnessDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::AUTO_BRIGHTNESS, type);
}

ToggleStatus AaSettingsConfigurationImpl::AutoPlayMediaDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::AUTO_PLAY_MEDIA, type);
}

ToggleStatus AaSettingsConfigurationImpl::BookMentionsDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::BOOK_MENTIONS, type);
}

ToggleStatus AaSettingsConfigurationImpl::ContinuousScrollingDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::CONTINUOUS_SCROLLING, type);
}

ToggleStatus AaSettingsConfigurationImpl::CropMarginsDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::CROP_MARGINS, type);
}

ToggleStatus AaSettingsConfigurationImpl::FitToScreenDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::FIT_TO_SCREEN, type);
}

ToggleStatus AaSettingsConfigurationImpl::HyphenationDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::HYPHENATION, type);
}

ToggleStatus AaSettingsConfigurationImpl::HighlightMenuDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::HIGHLIGHT_MENU, type);
}

ToggleStatus AaSettingsConfigurationImpl::MultiChoiceHintsDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::MULTI_CHOICE_HINTS, type);
}

ToggleStatus AaSettingsConfigurationImpl::PageOrientationLockDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::PAGE_ORIENTATION_LOCK, type);
}

ToggleStatus AaSettingsConfigurationImpl::PageRefreshDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::PAGE_REFRESH, type);
}

ToggleStatus AaSettingsConfigurationImpl::PageTurnAnimationDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::PAGE_TURN_ANIMATION, type);
}

ToggleStatus AaSettingsConfigurationImpl::PinyinDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::PINYIN, type);
}

ToggleStatus AaSettingsConfigurationImpl::PopularHighlightsDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::POPULAR_HIGHLIGHTS, type);
}

ToggleStatus AaSettingsConfigurationImpl::PreviewDoublePageSpreadDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD, type);
}

ToggleStatus AaSettingsConfigurationImpl::ReadingClockDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::READING_CLOCK, type);
}

ToggleStatus AaSettingsConfigurationImpl::ReadingPresetsDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::READING_PRESETS, type);
}

ToggleStatus AaSettingsConfigurationImpl::ReadingRulerDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::READING_RULER, type);
}

ToggleStatus AaSettingsConfigurationImpl::RealTimeTextHighlightingDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::REAL_TIME_TEXT_HIGHLIGHTING, type);
}

ToggleStatus AaSettingsConfigurationImpl::ShowMediaDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::SHOW_MEDIA, type);
}

ToggleStatus AaSettingsConfigurationImpl::VerticalScrollingDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::VERTICAL_SCROLLING, type);
}

ToggleStatus AaSettingsConfigurationImpl::VirtualPanelDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::VIRTUAL_PANEL, type);
}

ToggleStatus AaSettingsConfigurationImpl::GlossaDefault(BuiltInType type)
{
    return ToggleDefaultOf(AaSettingType::GLOSSA, type);
}

} // namespace presets
} // namespace psdk
