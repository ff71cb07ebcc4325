// The setting values a preset answers: what it holds, else the rule book's
// DEFAULT default, and the values derived from an index, a mode or a font.
#include "ReadingPresetImpl.h"

#include "AaSettingValueType.h"
#include "AaSettingsConfigurationImpl.h"
#include "FontLanguages.h"

#include "pndk/core/Logger.h"

#include <cstdlib>
#include <utility>

namespace psdk {
namespace presets {

namespace {

using pndk::core::Logger;

constexpr int kError = 2;
constexpr int kInfo = 4;

constexpr int32_t kCorundFormat = 4;
constexpr int32_t kVerticalTextFlag = 0x20;
constexpr int32_t kPageNumbersFlag = 0x08;
constexpr int32_t kChaptersFlag = 0x10;
// The boldness the regular Solen face takes over from its bold face.
constexpr int kSolenFallbackBoldness = 3;

const char* FontTypeName(presets::FontType type)
{
    switch (type) {
    case presets::FontType::INVALID:
        return "INVALID";
    case presets::FontType::SYSTEM:
        return "SYSTEM";
    case presets::FontType::READER:
        return "READER";
    case presets::FontType::DOWNLOADED:
        return "DOWNLOADED";
    case presets::FontType::SIDELOADED:
        return "SIDELOADED";
    case presets::FontType::PUBLISHER:
        return "PUBLISHER";
    }
    return "";
}

// The entry of `options` for `mode`; `failure`, logged, when it has none.
template <typename Map, typename Mode, typename Value>
Value OptionValue(const Map& options, Mode mode, const char* tag, const char* message, Value failure)
{
    const auto found = options.find(mode);
    if (found != options.end()) {
        return found->second;
    }
    Logger::Log(kError, tag, "%s", message);
    return failure;
}

PageColorSet FailedPageColors()
{
    RgbaColor white;
    white.r = white.g = white.b = 255;
    white.a = 0.0f;
    return PageColorSet{white, white, white, white, white, white, white, white, white, white, white, white};
}

} // namespace

template <typename T>
T ReadingPresetImpl::SettingValue(AaSettingType type)
{
    const auto held = [this, type]() -> const AaSettingData<T>* {
        const auto found = values_.find(type);
        return found == values_.end() ? nullptr : dynamic_cast<const AaSettingData<T>*>(found->second.get());
    };
    const AaSettingData<T>* value = held();
    if (value != nullptr && !IsUnset(value->value_)) {
        return value->value_;
    }
    LoadValues({type}, false);
    if (!preset_themes_enabled_) {
        // Without preset themes no source may leave a setting empty.
        value = held();
        if (value == nullptr || IsUnset(value->value_)) {
            LoadValues({type}, true);
        }
    }
    value = held();
    return value == nullptr ? UnsetValue<T>() : value->value_;
}

template int ReadingPresetImpl::SettingValue<int>(AaSettingType);
template float ReadingPresetImpl::SettingValue<float>(AaSettingType);
template long long ReadingPresetImpl::SettingValue<long long>(AaSettingType);
template ColumnCountModeType ReadingPresetImpl::SettingValue<ColumnCountModeType>(AaSettingType);
template JustificationModeType ReadingPresetImpl::SettingValue<JustificationModeType>(AaSettingType);
template LanguageForHintsType ReadingPresetImpl::SettingValue<LanguageForHintsType>(AaSettingType);
template LineSpacingModeType ReadingPresetImpl::SettingValue<LineSpacingModeType>(AaSettingType);
template PageColorModeType ReadingPresetImpl::SettingValue<PageColorModeType>(AaSettingType);
template PageMarginModeType ReadingPresetImpl::SettingValue<PageMarginModeType>(AaSettingType);
template PageOrientationModeType ReadingPresetImpl::SettingValue<PageOrientationModeType>(AaSettingType);
template ReadingProgressModeType ReadingPresetImpl::SettingValue<ReadingProgressModeType>(AaSettingType);
template ReadingRulerColorType ReadingPresetImpl::SettingValue<ReadingRulerColorType>(AaSettingType);
template ReadingRulerStyleType ReadingPresetImpl::SettingValue<ReadingRulerStyleType>(AaSettingType);
template ToggleStatus ReadingPresetImpl::SettingValue<ToggleStatus>(AaSettingType);

template <typename T>
T ReadingPresetImpl::ValueOrDefault(AaSettingType type)
{
    const T value = SettingValue<T>(type);
    if (!IsUnset(value)) {
        return value;
    }
    // Always the DEFAULT member, whatever built-in type the preset is: a
    // preset that lost a value shows the reader's general default.
    return BuiltInDefault<T>(type, presets::BuiltInType::DEFAULT);
}

int ReadingPresetImpl::Brightness()
{
    return ValueOrDefault<int>(AaSettingType::BRIGHTNESS);
}

float ReadingPresetImpl::ReadingRulerOpacity()
{
    return ValueOrDefault<float>(AaSettingType::READING_RULER_OPACITY);
}

int ReadingPresetImpl::ContrastIndex()
{
    return ValueOrDefault<int>(AaSettingType::CONTRAST);
}

int ReadingPresetImpl::Contrast()
{
    static const char kTag[] = "ReadingPresetImpl::Contrast()";
    if (const auto configuration = configuration_.lock()) {
        const std::vector<float> ramp = configuration->ContrastRamp();
        const int index = ContrastIndex();
        if (index >= 0 && static_cast<size_t>(index) < ramp.size()) {
            return static_cast<int>(ramp[index]);
        }
    }
    Logger::Log(kError, kTag, "No valid Contrast value !");
    // Not -1: callers tell a missing contrast from an unset one.
    return -3;
}

int ReadingPresetImpl::FontBoldnessIndex()
{
    CheckSolenBoldFallback();
    if (const auto configuration = configuration_.lock()) {
        if (!configuration->FontBoldnessAllowed(FontId())) {
            return 0;
        }
    }
    return ValueOrDefault<int>(AaSettingType::FONT_BOLDNESS);
}

int ReadingPresetImpl::StoredFontBoldnessIndex()
{
    return ValueOrDefault<int>(AaSettingType::FONT_BOLDNESS);
}

float ReadingPresetImpl::FontBoldness()
{
    CheckSolenBoldFallback();
    if (const auto configuration = configuration_.lock()) {
        const std::vector<float> ramp = configuration->FontBoldnessRamp();
        const int index = FontBoldnessIndex();
        if (index >= 0 && static_cast<size_t>(index) < ramp.size()) {
            return ramp[index];
        }
    }
    Logger::Log(kError, "ReadingPresetImpl::FontBoldness()", "No valid Boldness value !");
    return -1.0f;
}

int ReadingPresetImpl::FontSizeIndex()
{
    const int index = ValueOrDefault<int>(AaSettingType::FONT_SIZE);
    const auto configuration = configuration_.lock();
    if (!configuration) {
        return index;
    }
    const std::vector<float> ramp = configuration->FontSizeRamp();
    // One unsigned comparison: a negative index is out of bounds too.
    if (static_cast<size_t>(static_cast<unsigned int>(index)) >= ramp.size()) {
        Logger::Log(kError, "ReadingPresetImpl::FontSizeIndex()", "Index exceeds array bounds. Falling back to size-1");
        return static_cast<int>(ramp.size()) - 1;
    }
    return index;
}

float ReadingPresetImpl::FontSize()
{
    if (const auto configuration = configuration_.lock()) {
        const std::vector<float> ramp = configuration->FontSizeRamp();
        const int index = FontSizeIndex();
        if (index >= 0 && static_cast<size_t>(index) < ramp.size()) {
            return ramp[index];
        }
    }
    Logger::Log(kError, "ReadingPresetImpl::FontSize()", "No valid Font Size value !");
    return -1.0f;
}

ColumnCountModeType ReadingPresetImpl::ColumnCountModeBooks()
{
    // Chinese CORUND books and vertical text are laid out in one column.
    if ((book_context_.book_format_type == kCorundFormat && IsChineseLanguage(book_context_.book_language)) ||
        (book_context_.book_flags & kVerticalTextFlag) != 0) {
        return ColumnCountModeType::SINGLE;
    }
    return ValueOrDefault<ColumnCountModeType>(AaSettingType::COLUMN_COUNT_MODE_BOOKS);
}

int ReadingPresetImpl::ColumnCountValueBooks()
{
    static const char kTag[] = "ReadingPresetImpl::ColumnCountValueBooks()";
    static const char kMessage[] = "ColumnCountModeOptions was empty !";
    const auto configuration = configuration_.lock();
    if (!configuration) {
        Logger::Log(kError, kTag, "%s", kMessage);
        return -1;
    }
    return OptionValue(configuration->ColumnCountModeBooksOptions(), ColumnCountModeBooks(), kTag, kMessage, -1);
}

ColumnCountModeType ReadingPresetImpl::ColumnCountModePeriodicals()
{
    return ValueOrDefault<ColumnCountModeType>(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS);
}

int ReadingPresetImpl::ColumnCountValuePeriodicals()
{
    static const char kTag[] = "ReadingPresetImpl::ColumnCountValuePeriodicals()";
    static const char kMessage[] = "ColumnCountModePeriodicals was empty !";
    const auto configuration = configuration_.lock();
    if (!configuration) {
        Logger::Log(kError, kTag, "%s", kMessage);
        return -1;
    }
    return OptionValue(configuration->ColumnCountModePeriodicalsOptions(), ColumnCountModePeriodicals(), kTag,
                       kMessage, -1);
}

long long ReadingPresetImpl::FontId()
{
    const auto configuration = configuration_.lock();
    if (configuration && UsePublisherFont()) {
        // The book's own font is answered as it is: it is never stored,
        // resolved or moved off a bold face.
        const long long publisherFont = configuration->AvailablePublisherFontId();
        if (publisherFont != -1) {
            return publisherFont;
        }
    }
    CheckSolenBoldFallback();
    long long fontId = SettingValue<long long>(AaSettingType::FONT_ID);
    if (fontId == -1 && configuration) {
        fontId = configuration->FontIdDefault(presets::BuiltInType::DEFAULT);
        if (fontId == -1) {
            fontId = configuration->FontIdDefault(presets::BuiltInType::STANDARD);
        }
    }
    return configuration ? configuration->ResolveFontId(fontId) : fontId;
}

presets::FontType ReadingPresetImpl::FontType()
{
    presets::FontType type = presets::FontType::INVALID;
    const long long fontId = FontId();
    if (const auto configuration = configuration_.lock()) {
        type = FontTypeForId(*configuration, fontId);
    }
    Logger::Log(kInfo, "ReadingPresetImpl::FontType()", " returned %s", FontTypeName(type));
    return type;
}

std::string ReadingPresetImpl::FontFamilyName()
{
    std::string family;
    const long long fontId = FontId();
    if (const auto configuration = configuration_.lock()) {
        family = FontFamilyNameForId(*configuration, fontId);
    }
    Logger::Log(kInfo, "ReadingPresetImpl::FontFamilyName()", " returned \"%s\"", family.c_str());
    return family;
}

std::unordered_map<std::string, std::string> ReadingPresetImpl::FontIdsByLanguage()
{
    // insert() throughout: the first entry of a language stays.
    std::unordered_map<std::string, std::string> families;
    if (Type() == PresetType::BUILT_IN) {
        const std::string language = NormalizeFontLanguage(book_context_.book_language);
        families.insert({language, FontFamilyName()});
        const auto configuration = configuration_.lock();
        if (configuration && NormalizeFontLanguage(language) != kLatinFontLanguage) {
            families.insert({kLatinFontLanguage, DefaultFontFamily(*configuration, BuiltInType())});
        }
        return families;
    }
    const auto store = store_.lock();
    if (!store) {
        return families;
    }
    const pndk::db::RecordsById records = store->GetRecordsByIdKeyPrefix(id_, FontIdKeyPrefix());
    const auto own = records.find(id_);
    if (own == records.end()) {
        return families;
    }
    const auto configuration = configuration_.lock();
    for (const auto& record : own->second) {
        if (record.second.empty()) {
            continue;
        }
        // Base 0, as the store reads its own integers: "0x1F" is 31.
        const long long fontId = std::strtoll(record.second.c_str(), nullptr, 0);
        std::string language = record.first;
        if (!StripFontIdKeyPrefix(language) || !configuration) {
            continue;
        }
        families.insert({language, FontInfoForId(*configuration, fontId).family_name});
    }
    return families;
}

JustificationModeType ReadingPresetImpl::JustificationMode()
{
    return ValueOrDefault<JustificationModeType>(AaSettingType::JUSTIFICATION_MODE);
}

LanguageForHintsType ReadingPresetImpl::LanguageForHints()
{
    return ValueOrDefault<LanguageForHintsType>(AaSettingType::LANGUAGE_FOR_HINTS);
}

LineSpacingModeType ReadingPresetImpl::LineSpacingMode()
{
    return ValueOrDefault<LineSpacingModeType>(AaSettingType::LINE_SPACING_MODE);
}

float ReadingPresetImpl::LineSpacingValue()
{
    static const char kTag[] = "ReadingPresetImpl::LineSpacingValue()";
    static const char kMessage[] = "LineSpacingModeOptions was empty !";
    const auto configuration = configuration_.lock();
    if (!configuration) {
        Logger::Log(kError, kTag, "%s", kMessage);
        return -1.0f;
    }
    return OptionValue(configuration->LineSpacingModeOptions(), LineSpacingMode(), kTag, kMessage, -1.0f);
}

PageColorModeType ReadingPresetImpl::PageColorMode()
{
    return ValueOrDefault<PageColorModeType>(AaSettingType::PAGE_COLOR_MODE);
}

PageColorSet ReadingPresetImpl::PageColorValue()
{
    static const char kTag[] = "ReadingPresetImpl::PageColorValue()";
    static const char kMessage[] = "PageColorModeOptions was empty !";
    const auto configuration = configuration_.lock();
    if (!configuration) {
        Logger::Log(kError, kTag, "%s", kMessage);
        return FailedPageColors();
    }
    return OptionValue(configuration->PageColorModeOptions(), PageColorMode(), kTag, kMessage, FailedPageColors());
}

PageMarginModeType ReadingPresetImpl::PageMarginMode()
{
    return ValueOrDefault<PageMarginModeType>(AaSettingType::PAGE_MARGIN_MODE);
}

PageMargin ReadingPresetImpl::PageMarginValue()
{
    if (const auto configuration = configuration_.lock()) {
        const ColumnCountModeType columns =
            IsPeriodicalContent() ? ColumnCountModePeriodicals() : ColumnCountModeBooks();
        const std::unordered_map<PageMarginModeType, PageMargin> options = configuration->PageMarginModeOptions(columns);
        const auto found = options.find(PageMarginMode());
        if (found != options.end()) {
            return found->second;
        }
        // A layout with one margin only has that margin, whatever the mode.
        if (options.size() == 1) {
            return options.begin()->second;
        }
    }
    Logger::Log(kError, "ReadingPresetImpl::PageMarginValue()", "PageMarginModeOptions was empty !");
    return PageMargin();
}

PageMarginModeType ReadingPresetImpl::PageMarginModePdf()
{
    return ValueOrDefault<PageMarginModeType>(AaSettingType::PAGE_MARGIN_MODE_PDF);
}

PageMargin ReadingPresetImpl::PageMarginPdfValue()
{
    if (const auto configuration = configuration_.lock()) {
        // PDF pages take the books' column count, periodicals included.
        const std::unordered_map<PageMarginModeType, PageMargin> options =
            configuration->PageMarginModePdfOptions(ColumnCountModeBooks());
        const auto found = options.find(PageMarginModePdf());
        if (found != options.end()) {
            return found->second;
        }
    }
    Logger::Log(kError, "ReadingPresetImpl::PageMarginPdfValue()", "PageMarginModePdfOptions was empty !");
    return PageMargin();
}

PageOrientationModeType ReadingPresetImpl::OrientationMode()
{
    return ValueOrDefault<PageOrientationModeType>(AaSettingType::PAGE_ORIENTATION_MODE);
}

ReadingProgressModeType ReadingPresetImpl::ReadingProgressMode()
{
    const ReadingProgressModeType mode = ValueOrDefault<ReadingProgressModeType>(AaSettingType::READING_PROGRESS_MODE);
    // A book without page numbers or chapters shows the nearest mode it
    // can; the stored choice stays for the next book.
    if (mode == ReadingProgressModeType::PAGE_NUMBER) {
        return (book_context_.book_flags & kPageNumbersFlag) != 0 ? mode : ReadingProgressModeType::LOCATION;
    }
    if (mode == ReadingProgressModeType::TIME_LEFT_IN_CHAPTER) {
        return (book_context_.book_flags & kChaptersFlag) != 0 ? mode : ReadingProgressModeType::TIME_LEFT;
    }
    return mode;
}

ReadingRulerColorType ReadingPresetImpl::ReadingRulerColor()
{
    return ValueOrDefault<ReadingRulerColorType>(AaSettingType::READING_RULER_COLOR);
}

RgbaColor ReadingPresetImpl::ReadingRulerColorValue()
{
    static const char kTag[] = "ReadingPresetImpl::ReadingRulerColorValue()";
    static const char kMessage[] = "ReadingRulerColorOptions was empty !";
    const auto configuration = configuration_.lock();
    if (!configuration) {
        Logger::Log(kError, kTag, "%s", kMessage);
        return RgbaColor();
    }
    return OptionValue(configuration->ReadingRulerColorOptions(), ReadingRulerColor(), kTag, kMessage, RgbaColor());
}

ReadingRulerStyleType ReadingPresetImpl::ReadingRulerStyle()
{
    return ValueOrDefault<ReadingRulerStyleType>(AaSettingType::READING_RULER_STYLE);
}

#define PSDK_TOGGLE_GETTER(Getter, Setting)                                                                            \
    ToggleStatus ReadingPresetImpl::Getter() { return ValueOrDefault<ToggleStatus>(AaSettingType::Setting); }
PSDK_TOGGLE_GETTER(Animations, ANIMATION)
PSDK_TOGGLE_GETTER(AboutThisBook, ABOUT_THIS_BOOK)
PSDK_TOGGLE_GETTER(AutoBrightness, AUTO_BRIGHTNESS)
PSDK_TOGGLE_GETTER(AutoPlayMedia, AUTO_PLAY_MEDIA)
PSDK_TOGGLE_GETTER(BookMentions, BOOK_MENTIONS)
PSDK_TOGGLE_GETTER(ContinuousScrolling, CONTINUOUS_SCROLLING)
PSDK_TOGGLE_GETTER(CropMargins, CROP_MARGINS)
PSDK_TOGGLE_GETTER(FitToScreen, FIT_TO_SCREEN)
PSDK_TOGGLE_GETTER(Hyphenation, HYPHENATION)
PSDK_TOGGLE_GETTER(HighlightMenu, HIGHLIGHT_MENU)
PSDK_TOGGLE_GETTER(MultiChoiceHints, MULTI_CHOICE_HINTS)
PSDK_TOGGLE_GETTER(PageOrientationLock, PAGE_ORIENTATION_LOCK)
PSDK_TOGGLE_GETTER(PageRefresh, PAGE_REFRESH)
PSDK_TOGGLE_GETTER(PageTurnAnimation, PAGE_TURN_ANIMATION)
PSDK_TOGGLE_GETTER(Pinyin, PINYIN)
PSDK_TOGGLE_GETTER(PopularHighlights, POPULAR_HIGHLIGHTS)
PSDK_TOGGLE_GETTER(PreviewDoublePageSpread, PREVIEW_DOUBLE_PAGE_SPREAD)
PSDK_TOGGLE_GETTER(ReadingClock, READING_CLOCK)
PSDK_TOGGLE_GETTER(ReadingRuler, READING_RULER)
PSDK_TOGGLE_GETTER(RealTimeTextHighlighting, REAL_TIME_TEXT_HIGHLIGHTING)
PSDK_TOGGLE_GETTER(ShowMedia, SHOW_MEDIA)
PSDK_TOGGLE_GETTER(VerticalScrolling, VERTICAL_SCROLLING)
PSDK_TOGGLE_GETTER(VirtualPanel, VIRTUAL_PANEL)
PSDK_TOGGLE_GETTER(Glossa, GLOSSA)
#undef PSDK_TOGGLE_GETTER

void ReadingPresetImpl::CheckSolenBoldFallback()
{
    const auto configuration = configuration_.lock();
    if (!configuration) {
        return;
    }
    long long fontId = SettingValue<long long>(AaSettingType::FONT_ID);
    if (fontId == -1) {
        fontId = configuration->FontIdDefault(presets::BuiltInType::DEFAULT);
    }
    const long long regular = configuration->SolenBoldFallbackFontId(fontId, book_context_.book_format_type);
    if (regular == -1) {
        return;
    }
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const bool began = store->BeginTransaction();
    Logger::Log(kInfo, "ReadingPresetImpl::CheckSolenBoldFallback()", "Falling back from Zentro Solen Bold");
    store->SetValue(id_, StoreKeyForSetting(AaSettingType::FONT_ID), regular);
    store->SetValue(id_, AaSettingTypeToString(AaSettingType::FONT_BOLDNESS), kSolenFallbackBoldness);
    if (began) {
        store->EndTransaction();
    }
    SetValue<long long>(AaSettingType::FONT_ID, regular);
    SetValue<int>(AaSettingType::FONT_BOLDNESS, kSolenFallbackBoldness);
}

void ReadingPresetImpl::OnFontsUpdated()
{
    long long fontId = SettingValue<long long>(AaSettingType::FONT_ID);
    const auto configuration = configuration_.lock();
    const auto publisher = publisher_.lock();
    if (!configuration || !publisher) {
        return;
    }
    if (fontId == -1) {
        fontId = configuration->FontIdDefault(presets::BuiltInType::DEFAULT);
    }
    if (configuration->ResolveFontId(fontId) == fontId) {
        return;
    }
    // The stored font stays: FontId resolves it afresh, and the font may
    // come back with the next list.
    const std::vector<AaSettingType> dependents = AllDependents(AaSettingType::FONT_ID);
    publisher->BeginTransaction();
    publisher->NotifySettingChanged(AaSettingType::FONT_ID);
    for (const AaSettingType dependent : dependents) {
        publisher->NotifySettingChanged(dependent);
    }
    publisher->EndTransaction();
}

void ReadingPresetImpl::SetBookContext(const BookContext& context)
{
    book_context_.book_format_type = context.book_format_type;
    book_context_.book_content_type = context.book_content_type;
    book_context_.book_language = context.book_language;
    book_context_.book_flags = context.book_flags;
    Reset();
    CheckSolenBoldFallback();
}

} // namespace presets
} // namespace psdk
