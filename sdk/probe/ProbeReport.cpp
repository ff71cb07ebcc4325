#include "ProbeReport.h"

#include "EnumNames.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace psdk {
namespace presets {
namespace {

constexpr BuiltInType kPresetTypes[] = {BuiltInType::DEFAULT, BuiltInType::COMPACT, BuiltInType::STANDARD,
                                        BuiltInType::LARGE, BuiltInType::LOW_VISION};

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string Line(const std::string& label, const std::vector<std::string>& items)
{
    std::string line = label + ":";
    for (const std::string& item : items) {
        line += " " + item;
    }
    return line + "\n";
}

std::vector<std::string> Names(const std::vector<AaSettingType>& types)
{
    std::vector<std::string> names;
    for (const AaSettingType type : types) {
        names.push_back(AaSettingTypeToString(type));
    }
    return names;
}

std::vector<std::string> Numbers(const std::vector<float>& values)
{
    std::vector<std::string> numbers;
    for (const float value : values) {
        numbers.push_back(Number(value));
    }
    return numbers;
}

template <typename Enum>
std::function<std::string(BuiltInType)> ByName(AaSettingsConfigurationImpl& book, Enum (AaSettingsConfigurationImpl::*read)(BuiltInType))
{
    return [&book, read](BuiltInType type) { return EnumName((book.*read)(type)); };
}

template <typename Value>
std::function<std::string(BuiltInType)> ByNumber(AaSettingsConfigurationImpl& book, Value (AaSettingsConfigurationImpl::*read)(BuiltInType))
{
    return [&book, read](BuiltInType type) { return Number(static_cast<double>((book.*read)(type))); };
}

// How the default of each setting is read and printed.
std::function<std::string(BuiltInType)> DefaultReader(AaSettingsConfigurationImpl& b, AaSettingType setting)
{
    using B = AaSettingsConfigurationImpl;
    switch (setting) {
    case AaSettingType::BRIGHTNESS: return ByNumber(b, &B::BrightnessDefault);
    case AaSettingType::READING_RULER_OPACITY: return ByNumber(b, &B::ReadingRulerOpacityDefault);
    case AaSettingType::CONTRAST: return ByNumber(b, &B::ContrastDefault);
    case AaSettingType::FONT_BOLDNESS: return ByNumber(b, &B::FontBoldnessDefault);
    case AaSettingType::FONT_SIZE: return ByNumber(b, &B::FontSizeDefault);
    case AaSettingType::COLUMN_COUNT_MODE_BOOKS: return ByName(b, &B::ColumnCountModeBooksDefault);
    case AaSettingType::COLUMN_COUNT_MODE_PERIODICALS: return ByName(b, &B::ColumnCountModePeriodicalsDefault);
    case AaSettingType::FONT_ID:
        // A font id is too long for "%g".
        return [&b](BuiltInType type) { return std::to_string(b.FontIdDefault(type)); };
    case AaSettingType::JUSTIFICATION_MODE: return ByName(b, &B::JustificationModeDefault);
    case AaSettingType::LANGUAGE_FOR_HINTS: return ByName(b, &B::LanguageForHintsDefault);
    case AaSettingType::LINE_SPACING_MODE: return ByName(b, &B::LineSpacingModeDefault);
    case AaSettingType::PAGE_COLOR_MODE: return ByName(b, &B::PageColorModeDefault);
    case AaSettingType::PAGE_MARGIN_MODE: return ByName(b, &B::PageMarginModeDefault);
    case AaSettingType::PAGE_MARGIN_MODE_PDF: return ByName(b, &B::PageMarginModePdfDefault);
    case AaSettingType::PAGE_ORIENTATION_MODE: return ByName(b, &B::PageOrientationModeDefault);
    case AaSettingType::READING_PROGRESS_MODE: return ByName(b, &B::ReadingProgressModeDefault);
    case AaSettingType::READING_RULER_COLOR: return ByName(b, &B::ReadingRulerColorDefault);
    case AaSettingType::READING_RULER_STYLE: return ByName(b, &B::ReadingRulerStyleDefault);
    case AaSettingType::ANIMATION: return ByName(b, &B::AnimationDefault);
    case AaSettingType::ABOUT_THIS_BOOK: return ByName(b, &B::AboutThisBookDefault);
    case AaSettingType::AUTO_BRIGHTNESS: return ByName(b, &B::AutoBrightnessDefault);
    case AaSettingType::AUTO_PLAY_MEDIA: return ByName(b, &B::AutoPlayMediaDefault);
    case AaSettingType::BOOK_MENTIONS: return ByName(b, &B::BookMentionsDefault);
    case AaSettingType::CONTINUOUS_SCROLLING: return ByName(b, &B::ContinuousScrollingDefault);
    case AaSettingType::CROP_MARGINS: return ByName(b, &B::CropMarginsDefault);
    case AaSettingType::FIT_TO_SCREEN: return ByName(b, &B::FitToScreenDefault);
    case AaSettingType::HYPHENATION: return ByName(b, &B::HyphenationDefault);
    case AaSettingType::HIGHLIGHT_MENU: return ByName(b, &B::HighlightMenuDefault);
    case AaSettingType::MULTI_CHOICE_HINTS: return ByName(b, &B::MultiChoiceHintsDefault);
    case AaSettingType::PAGE_ORIENTATION_LOCK: return ByName(b, &B::PageOrientationLockDefault);
    case AaSettingType::PAGE_REFRESH: return ByName(b, &B::PageRefreshDefault);
    case AaSettingType::PAGE_TURN_ANIMATION: return ByName(b, &B::PageTurnAnimationDefault);
    case AaSettingType::PINYIN: return ByName(b, &B::PinyinDefault);
    case AaSettingType::POPULAR_HIGHLIGHTS: return ByName(b, &B::PopularHighlightsDefault);
    case AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD: return ByName(b, &B::PreviewDoublePageSpreadDefault);
    case AaSettingType::READING_CLOCK: return ByName(b, &B::ReadingClockDefault);
    case AaSettingType::READING_PRESETS: return ByName(b, &B::ReadingPresetsDefault);
    case AaSettingType::READING_RULER: return ByName(b, &B::ReadingRulerDefault);
    case AaSettingType::REAL_TIME_TEXT_HIGHLIGHTING: return ByName(b, &B::RealTimeTextHighlightingDefault);
    case AaSettingType::SHOW_MEDIA: return ByName(b, &B::ShowMediaDefault);
    case AaSettingType::VERTICAL_SCROLLING: return ByName(b, &B::VerticalScrollingDefault);
    case AaSettingType::VIRTUAL_PANEL: return ByName(b, &B::VirtualPanelDefault);
    case AaSettingType::GLOSSA: return ByName(b, &B::GlossaDefault);
    default: return nullptr;
    }
}

} // namespace

std::string ProbeReport(AaSettingsConfigurationImpl& ruleBook, const std::shared_ptr<ReadingPreset>& preset)
{
    std::string report;
    const std::vector<AaSettingType> supported = ruleBook.SupportedSettings();
    report += Line("supported", Names(supported));
    report += Line("visible", Names(ruleBook.VisibleSettings()));
    report += Line("enabled", Names(ruleBook.EnabledSettings(preset)));
    for (const AaSettingType setting : supported) {
        const auto read = DefaultReader(ruleBook, setting);
        if (!read) {
            continue;
        }
        std::vector<std::string> values;
        for (const BuiltInType type : kPresetTypes) {
            values.push_back(read(type));
        }
        report += Line("default " + AaSettingTypeToString(setting), values);
    }
    report += Line("ramp CONTRAST", Numbers(ruleBook.ContrastRamp()));
    report += Line("ramp FONT_BOLDNESS", Numbers(ruleBook.FontBoldnessRamp()));
    report += Line("ramp FONT_SIZE", Numbers(ruleBook.FontSizeRamp()));
    for (const FontInfo& font : ruleBook.getFontOptions()) {
        report += "font: " + font.display_name + " | " + font.family_name + " | " + std::to_string(font.font_id) +
                  " | " + EnumName(font.font_type) + "\n";
    }
    return report;
}

} // namespace presets
} // namespace psdk
