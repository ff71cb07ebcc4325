#include "ReadingPresetMetricsPublisher.h"

#include "AaSettingsConfigurationImpl.h"
#include "EnumNames.h"

#include "pndk/core/Logger.h"
#include "pndk/metrics/Payload.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {

namespace {

using pndk::core::Logger;
using pndk::metrics::Payload;

const char kTag[] = "ReadingPresetMetricsPublisher";
constexpr int kWarn = 3;

constexpr unsigned int kSchemaVersion = 0;

// The getters of the on/off settings, indexed by setting number from
// ANIMATION; nullptr where the setting sends no record.
using ToggleGetter = ToggleStatus (ReadingPreset::*)();
constexpr int kFirstToggle = static_cast<int>(AaSettingType::ANIMATION);
constexpr ToggleGetter kToggleGetters[] = {
    &ReadingPreset::Animations,
    &ReadingPreset::AboutThisBook,
    nullptr, // AUTO_BRIGHTNESS
    &ReadingPreset::AutoPlayMedia,
    &ReadingPreset::BookMentions,
    &ReadingPreset::ContinuousScrolling,
    &ReadingPreset::CropMargins,
    &ReadingPreset::FitToScreen,
    nullptr, // HYPHENATION
    &ReadingPreset::HighlightMenu,
    &ReadingPreset::MultiChoiceHints,
    &ReadingPreset::PageOrientationLock,
    &ReadingPreset::PageRefresh,
    &ReadingPreset::PageTurnAnimation,
    &ReadingPreset::Pinyin,
    &ReadingPreset::PopularHighlights,
    &ReadingPreset::PreviewDoublePageSpread,
    &ReadingPreset::ReadingClock,
    nullptr, // READING_PRESETS
    &ReadingPreset::ReadingRuler,
    &ReadingPreset::RealTimeTextHighlighting,
    &ReadingPreset::ShowMedia,
    &ReadingPreset::VerticalScrolling,
    &ReadingPreset::VirtualPanel,
    &ReadingPreset::Glossa,
};
static_assert(sizeof(kToggleGetters) / sizeof(kToggleGetters[0]) ==
                  static_cast<std::size_t>(AaSettingType::GLOSSA) - kFirstToggle + 1,
              "one getter per on/off setting");

int ToggleNumber(ToggleStatus status)
{
    return status == ToggleStatus::ON ? 1 : 0;
}

// Opacity 0.0 to 1.0 as whole hundredths, truncated (0.999 gives 99).
// A damaged stored value may be NaN or huge, which no int holds: NaN
// reads 0 and the rest is held to the int range.
int Hundredths(float opacity)
{
    const float scaled = opacity * 100.0f;
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (scaled <= static_cast<float>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(scaled);
}

template <typename Enum>
std::pair<std::string, std::string> Names(int value, Enum previous)
{
    return {EnumName(static_cast<Enum>(value)), EnumName(previous)};
}

} // namespace

ReadingPresetMetricsPublisher::ReadingPresetMetricsPublisher() : metrics_(pndk::metrics::Metrics::GetInstance()) {}

ReadingPresetMetricsPublisher::ReadingPresetMetricsPublisher(pndk::metrics::Client& client)
    : metrics_(pndk::metrics::Metrics::GetInstance(client))
{
}

void ReadingPresetMetricsPublisher::SetEnabled(bool enabled)
{
    enabled_ = enabled;
}

bool ReadingPresetMetricsPublisher::IsEnabled() const
{
    return enabled_;
}

void ReadingPresetMetricsPublisher::Emit(Payload& payload)
{
    metrics_->EmitRecord(payload);
}

void ReadingPresetMetricsPublisher::EmitChangeMetric(const std::string& schema, const std::string& newValue,
                                                     const std::string& prevValue, const std::string& modifier,
                                                     bool isSnapshot)
{
    Payload payload(schema, kSchemaVersion);
    payload.addProperty("prev_value", prevValue);
    payload.addProperty("new_value", newValue);
    payload.addProperty("modifier", modifier);
    payload.addProperty("is_snapshot", isSnapshot);
    Emit(payload);
}

void ReadingPresetMetricsPublisher::EmitChangeMetric(const std::string& schema, const int& newValue,
                                                     const int& prevValue, const std::string& modifier,
                                                     bool isSnapshot)
{
    Payload payload(schema, kSchemaVersion);
    payload.addProperty("prev_value", prevValue);
    payload.addProperty("new_value", newValue);
    payload.addProperty("modifier", modifier);
    payload.addProperty("is_snapshot", isSnapshot);
    Emit(payload);
}

void ReadingPresetMetricsPublisher::EmitSettingChange(AaSettingType type, int value, ReadingPreset& preset,
                                                      std::weak_ptr<AaSettingsConfiguration> ruleBook,
                                                      const std::string& modifier, bool isSnapshot)
{
    int previous = 0;
    std::pair<std::string, std::string> names;
    switch (type) {
    case AaSettingType::BRIGHTNESS:
        previous = preset.Brightness();
        break;
    case AaSettingType::CONTRAST:
        previous = preset.ContrastIndex();
        break;
    case AaSettingType::FONT_BOLDNESS:
        previous = preset.FontBoldnessIndex();
        break;
    case AaSettingType::FONT_SIZE:
        EmitFontSizing(value, preset, ruleBook);
        return;
    case AaSettingType::COLUMN_COUNT_MODE_BOOKS:
        names = Names(value, preset.ColumnCountModeBooks());
        break;
    case AaSettingType::COLUMN_COUNT_MODE_PERIODICALS:
        names = Names(value, preset.ColumnCountModePeriodicals());
        break;
    case AaSettingType::JUSTIFICATION_MODE:
        names = Names(value, preset.JustificationMode());
        break;
    case AaSettingType::LANGUAGE_FOR_HINTS:
        names = Names(value, preset.LanguageForHints());
        break;
    case AaSettingType::LINE_SPACING_MODE:
        names = Names(value, preset.LineSpacingMode());
        break;
    case AaSettingType::PAGE_COLOR_MODE:
        names = Names(value, preset.PageColorMode());
        break;
    case AaSettingType::PAGE_MARGIN_MODE:
        names = Names(value, preset.PageMarginMode());
        break;
    case AaSettingType::PAGE_MARGIN_MODE_PDF:
        names = Names(value, preset.PageMarginModePdf());
        break;
    case AaSettingType::PAGE_ORIENTATION_MODE:
        names = Names(value, preset.OrientationMode());
        break;
    case AaSettingType::READING_PROGRESS_MODE:
        names = Names(value, preset.ReadingProgressMode());
        break;
    case AaSettingType::READING_RULER_COLOR:
        names = Names(value, preset.ReadingRulerColor());
        break;
    case AaSettingType::READING_RULER_STYLE:
        names = Names(value, preset.ReadingRulerStyle());
        break;
    default:
        return;
    }
    const char* record = SettingRecordName(type);
    switch (type) {
    case AaSettingType::BRIGHTNESS:
    case AaSettingType::CONTRAST:
    case AaSettingType::FONT_BOLDNESS:
        EmitChangeMetric(record, value, previous, modifier, isSnapshot);
        break;
    default:
        EmitChangeMetric(record, names.first, names.second, modifier, isSnapshot);
        break;
    }
}

void ReadingPresetMetricsPublisher::EmitFontSizing(int value, ReadingPreset& preset,
                                                   const std::weak_ptr<AaSettingsConfiguration>& ruleBook)
{
    const int previousIndex = preset.FontSizeIndex();
    const int newIndex = value;
    const std::shared_ptr<AaSettingsConfiguration> rules = ruleBook.lock();
    if (!rules) {
        return;
    }
    const std::vector<float> ramp = rules->FontSizeRamp();
    const auto inRamp = [&](int index) { return index >= 0 && static_cast<std::size_t>(index) < ramp.size(); };
    if (!inRamp(previousIndex) || !inRamp(newIndex)) {
        return;
    }
    const float previousSize = ramp[previousIndex];
    const float newSize = ramp[newIndex];
    if (previousSize == -1.0f || newSize == -1.0f) {
        return;
    }
    Payload payload(kSettingRecordNames[static_cast<int>(AaSettingType::FONT_SIZE)], kSchemaVersion);
    payload.addProperty("prev_value", static_cast<double>(previousSize));
    payload.addProperty("new_value", static_cast<double>(newSize));
    payload.addProperty("prev_value_index", previousIndex);
    payload.addProperty("new_value_index", newIndex);
    // This record has always been filed as a user change with an int flag;
    // the daemon's schema expects exactly that.
    payload.addProperty("modifier", std::string(kUserModifier));
    payload.addProperty("is_snapshot", 0);
    Emit(payload);
}

void ReadingPresetMetricsPublisher::EmitSettingChange(AaSettingType type, float value, ReadingPreset& preset,
                                                      std::weak_ptr<AaSettingsConfiguration>,
                                                      const std::string& modifier, bool isSnapshot)
{
    if (type != AaSettingType::READING_RULER_OPACITY) {
        return;
    }
    const int previous = Hundredths(preset.ReadingRulerOpacity());
    EmitChangeMetric(SettingRecordName(type), Hundredths(value), previous, modifier, isSnapshot);
}

void ReadingPresetMetricsPublisher::EmitSettingChange(AaSettingType type, long long value, ReadingPreset& preset,
                                                      std::weak_ptr<AaSettingsConfiguration> ruleBook,
                                                      const std::string& modifier, bool isSnapshot)
{
    if (type != AaSettingType::FONT_ID) {
        return;
    }
    std::string newName;
    if (const std::shared_ptr<AaSettingsConfiguration> rules = ruleBook.lock()) {
        for (const FontInfo& font : rules->getFontOptions()) {
            if (font.font_id == value) {
                newName = font.family_name;
                break;
            }
        }
    }
    EmitChangeMetric(SettingRecordName(type), newName, preset.FontFamilyName(), modifier, isSnapshot);
}

void ReadingPresetMetricsPublisher::EmitSettingChange(AaSettingType type, const ToggleStatus& value,
                                                      ReadingPreset& preset, std::weak_ptr<AaSettingsConfiguration>,
                                                      const std::string& modifier, bool isSnapshot)
{
    const int number = static_cast<int>(type);
    const int slot = number - kFirstToggle;
    if (slot < 0 || slot >= static_cast<int>(sizeof(kToggleGetters) / sizeof(kToggleGetters[0])) ||
        kToggleGetters[slot] == nullptr) {
        return;
    }
    const int previous = ToggleNumber((preset.*kToggleGetters[slot])());
    EmitChangeMetric(SettingRecordName(type), ToggleNumber(value), previous, modifier, isSnapshot);
}

void ReadingPresetMetricsPublisher::EmitThemesSnapshot(bool skip, std::shared_ptr<ReadingPreset> active,
                                                       std::shared_ptr<AaSettingsConfiguration> ruleBook)
{
    if (skip || !active || !ruleBook) {
        return;
    }
    Payload themes(kThemesRecord, kSchemaVersion);
    themes.addProperty("prev_value", std::string());
    themes.addProperty("new_value", PresetTypeName(active->Type(), active->BuiltInType()));
    themes.addProperty("modifier", std::string(kBookContextModifier));
    themes.addProperty("is_snapshot", true);
    Emit(themes);

    // Only the library's own rule book reads the installed fonts.
    auto* own = dynamic_cast<AaSettingsConfigurationImpl*>(ruleBook.get());
    if (own == nullptr) {
        Logger::Log(kWarn, kTag, "EmitThemesSnapshot() Rule book cannot count sideloaded fonts, no %s record",
                    kSideloadedFontsRecord);
        return;
    }
    Payload fonts(kSideloadedFontsRecord, kSchemaVersion);
    fonts.addProperty("prev_value", 0);
    fonts.addProperty("new_value", own->SideloadedFontCount());
    fonts.addProperty("modifier", std::string(kBookContextModifier));
    fonts.addProperty("is_snapshot", true);
    Emit(fonts);
}

} // namespace presets
} // namespace psdk
