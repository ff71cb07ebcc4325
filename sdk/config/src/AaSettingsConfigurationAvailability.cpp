// Which supported settings the settings menu shows and lets the reader
// change: the per-setting display rules, the enablement rules for the
// preset being edited, and the renderer's flags they consult.
#include "AaSettingsConfigurationImpl.h"

#include "FontLanguages.h"

#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetsManager.h"

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonValue;

constexpr int32_t kIosDevice = 4;
constexpr int32_t kEinkDevice = 3;

constexpr int32_t kZv = 1;
constexpr int32_t kQl8 = 2;
constexpr int32_t kTarn7 = 3;
constexpr int32_t kVorna = 5;

constexpr int32_t kChildrens = 2;
constexpr int32_t kComic = 3;
constexpr int32_t kDictionary = 4;
constexpr int32_t kFixed = 5;
constexpr int32_t kMagazine = 6;
constexpr int32_t kManga = 7;
constexpr int32_t kNewspaper = 8;

constexpr int32_t kNoOrientationChoiceFlag = 0x02;
constexpr int32_t kVerticalTextFlag = 0x20;

constexpr int32_t kPortraitView = 1;
constexpr int32_t kPortraitDownView = 2;
constexpr int32_t kLandscapeView = 3;

// The renderer's limits, as single-precision literals: the comparison must
// fall on the same side of the threshold as the renderer's own.
constexpr float kLineInsetPoints = 40.0f;
constexpr float kGlyphsPerPoint = 11.93f;
constexpr float kShortestJustifiedLine = 1.321f;

std::shared_ptr<ReadingPreset> ActivePresetOrNone()
{
    const std::shared_ptr<ReadingPresetsManager> manager = ReadingPresetsManager::GetInstance();
    return manager ? manager->ActivePreset() : nullptr;
}

bool IsOn(ToggleStatus status)
{
    return status == ToggleStatus::ON;
}

} // namespace

std::vector<AaSettingType> AaSettingsConfigurationImpl::VisibleSettings()
{
    std::vector<AaSettingType> visible;
    for (const AaSettingType type : SupportedSettings()) {
        if (AaSettingVisible(type)) {
            visible.push_back(type);
        }
    }
    return visible;
}

std::vector<AaSettingType> AaSettingsConfigurationImpl::EnabledSettings(const std::shared_ptr<ReadingPreset>& preset)
{
    std::vector<AaSettingType> enabled;
    for (const AaSettingType type : VisibleSettings()) {
        if (AaSettingEnabled(type, preset)) {
            enabled.push_back(type);
        }
    }
    return enabled;
}

bool AaSettingsConfigurationImpl::AaSettingVisible(AaSettingType type)
{
    if (!AaSettingSupported(type)) {
        return false;
    }
    // Held across the calls into the active preset below: the preset reads
    // back from this rule book, and whatever it makes resolve must not free
    // the variant looked at here.
    const std::shared_ptr<const ResolvedSettings> held = Resolution();
    const auto found = held->find(type);
    if (found != held->end()) {
        const JsonValue options = found->second.variant.Get("OPTIONS");
        if (options.IsArray() && options.InspectArray().Size() == 1) {
            return false; // nothing to choose
        }
    }

    switch (type) {
    case AaSettingType::READING_RULER_OPACITY:
    case AaSettingType::READING_RULER_COLOR:
    case AaSettingType::READING_RULER_STYLE: {
        const std::shared_ptr<ReadingPreset> active = ActivePresetOrNone();
        return active && IsOn(active->ReadingRuler());
    }
    case AaSettingType::COLUMN_COUNT_MODE_BOOKS:
        return !verticalText_;
    case AaSettingType::FONT_ID:
        // Japanese dictionaries on iOS come with fonts of their own.
        return !(device_.device_type == kIosDevice && IsJapaneseLanguage(book_.book_language) &&
                 book_.book_content_type == kDictionary);
    case AaSettingType::PAGE_COLOR_MODE: {
        if (!AaSettingSupported(AaSettingType::SHOW_MEDIA)) {
            return true;
        }
        // Media shown over the page decide its colours.
        const std::shared_ptr<ReadingPreset> active = ActivePresetOrNone();
        return !(active && IsOn(active->ShowMedia()));
    }
    default:
        return true;
    }
}

bool AaSettingsConfigurationImpl::AaSettingEnabled(AaSettingType type, const std::shared_ptr<ReadingPreset>& preset)
{
    if (!AaSettingVisible(type)) {
        return false;
    }
    const int32_t dev = device_.device_type;
    const int32_t fmt = book_.book_format_type;
    const int32_t content = book_.book_content_type;
    const int32_t flags = book_.book_flags;
    const int32_t view = view_.orientation_mode;

    switch (type) {
    case AaSettingType::FONT_BOLDNESS:
        return preset && BoldnessAllowedFor(preset->FontId());
    case AaSettingType::COLUMN_COUNT_MODE_BOOKS:
        if (!preset) {
            return false;
        }
        if (AaSettingEnabled(AaSettingType::CONTINUOUS_SCROLLING, preset) && IsOn(preset->ContinuousScrolling())) {
            return false;
        }
        if (AaSettingEnabled(AaSettingType::SHOW_MEDIA, preset) && IsOn(preset->ShowMedia())) {
            return false;
        }
        return columnCountAllowed_ && (flags & kVerticalTextFlag) == 0;
    case AaSettingType::COLUMN_COUNT_MODE_PERIODICALS: {
        if (!preset) {
            return false;
        }
        const PageOrientationModeType mode = preset->OrientationMode();
        if (mode == PageOrientationModeType::PORTRAIT || mode == PageOrientationModeType::PORTRAIT_DOWN) {
            return false;
        }
        if (mode == PageOrientationModeType::SYSTEM && view == kPortraitView) {
            return false;
        }
        if (view == kPortraitDownView) {
            return false;
        }
        if (fmt == kZv && (content == kMagazine || content == kNewspaper)) {
            return false;
        }
        return columnCountAllowed_;
    }
    case AaSettingType::JUSTIFICATION_MODE:
        return preset && JustificationAllowedFor(preset->FontSize(), preset->PageMarginValue());
    case AaSettingType::PAGE_COLOR_MODE:
        return !(AaSettingSupported(AaSettingType::SHOW_MEDIA) && preset && IsOn(preset->ShowMedia()));
    case AaSettingType::PAGE_ORIENTATION_MODE:
        return (flags & kNoOrientationChoiceFlag) == 0;
    case AaSettingType::ANIMATION:
        if (dev != kEinkDevice) {
            return true;
        }
        return !(fmt == kQl8 && (content == kChildrens || content == kComic)) &&
               !(fmt == kZv && (content == kFixed || content == kManga));
    case AaSettingType::AUTO_PLAY_MEDIA:
        return preset && IsOn(preset->ShowMedia());
    case AaSettingType::CONTINUOUS_SCROLLING:
    case AaSettingType::READING_RULER:
        return fmt == kZv && (flags & kVerticalTextFlag) == 0;
    case AaSettingType::CROP_MARGINS:
        if (!preset) {
            return false;
        }
        if (!(dev == kEinkDevice && fmt == kZv)) {
            return true;
        }
        return MangaLayoutAllowed(*preset);
    case AaSettingType::FIT_TO_SCREEN:
        if (!preset) {
            return false;
        }
        if (!(dev == kEinkDevice && fmt == kQl8)) {
            return true;
        }
        return content != kChildrens && content != kComic && MangaLayoutAllowed(*preset);
    case AaSettingType::HYPHENATION:
        if (dev == kIosDevice) {
            return fmt != kVorna;
        }
        if (dev == kEinkDevice) {
            return fmt != kQl8 && fmt != kTarn7 && fmt != kVorna;
        }
        return true;
    case AaSettingType::PAGE_TURN_ANIMATION:
        return !(AaSettingEnabled(AaSettingType::CONTINUOUS_SCROLLING, preset) && preset &&
                 IsOn(preset->ContinuousScrolling()));
    case AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD:
        if (!preset) {
            return false;
        }
        if (!(dev == kEinkDevice && fmt == kZv)) {
            return true;
        }
        return content != kFixed && MangaLayoutAllowed(*preset);
    case AaSettingType::VIRTUAL_PANEL:
        return !(dev == kEinkDevice && fmt == kZv) || content != kFixed;
    default:
        return true;
    }
}

bool AaSettingsConfigurationImpl::MangaLayoutAllowed(ReadingPreset& preset) const
{
    if (book_.book_content_type != kManga) {
        return true;
    }
    if ((book_.book_flags & kNoOrientationChoiceFlag) != 0 && view_.orientation_mode == kLandscapeView) {
        return false;
    }
    return preset.OrientationMode() != PageOrientationModeType::LANDSCAPE;
}

void AaSettingsConfigurationImpl::SetJustificationAllowed(bool allowed)
{
    justificationAllowed_ = allowed;
}

void AaSettingsConfigurationImpl::SetColumnCountAllowed(bool allowed)
{
    columnCountAllowed_ = allowed;
}

bool AaSettingsConfigurationImpl::ColumnCountAllowed() const
{
    return columnCountAllowed_;
}

bool AaSettingsConfigurationImpl::FontBoldnessAllowed(long long fontId)
{
    return AaSettingVisible(AaSettingType::FONT_BOLDNESS) && BoldnessAllowedFor(fontId);
}

bool AaSettingsConfigurationImpl::BoldnessAllowedFor(long long fontId)
{
    // Only the e-paper renderer emboldens by itself, and it cannot do so for
    // every script, format or embedded font.
    if (device_.device_type != kEinkDevice) {
        return true;
    }
    if (book_.book_format_type == kTarn7 || book_.book_format_type == kVorna) {
        return false;
    }
    if (IsArabicLanguage(book_.book_language) || IsIndicLanguage(book_.book_language)) {
        return false;
    }
    return fontId != PublisherFontId();
}

bool AaSettingsConfigurationImpl::JustificationAllowedFor(float fontSize, const PageMargin& margins) const
{
    if (device_.device_type == kIosDevice) {
        // Line length in average glyphs, in the renderer's own float steps.
        const float k = device_.scale_factor;
        const float w = static_cast<float>(view_.view_width);
        const float line = k * w - k * (margins.left + margins.right + kLineInsetPoints);
        const float glyph = (k * fontSize) * kGlyphsPerPoint;
        const float ratio = line / glyph;
        if (ratio < kShortestJustifiedLine) { // a NaN ratio is not short
            return false;
        }
    }
    if (book_.book_format_type != kZv) {
        return false;
    }
    if (!justificationAllowed_) {
        return false;
    }
    if (device_.device_type == kEinkDevice) {
        return (book_.book_flags & kVerticalTextFlag) == 0;
    }
    return true;
}

} // namespace presets
} // namespace psdk
