// Changing a setting: checked, recorded, written and announced once, and the
// custom-preset rule that moves any other preset to the custom record first.
#include "ReadingPresetImpl.h"

#include "AaSettingsConfigurationImpl.h"
#include "PresetRecords.h"
#include "ReadingPresetsManagerImpl.h"

#include "pndk/core/Logger.h"

#include <algorithm>
#include <type_traits>

namespace psdk {
namespace presets {

namespace {

using pndk::core::Logger;

constexpr int kError = 2;
constexpr const char kCustomPresetName[] = "Custom";

bool IsIndexSetting(AaSettingType type)
{
    return type == AaSettingType::CONTRAST || type == AaSettingType::FONT_BOLDNESS ||
           type == AaSettingType::FONT_SIZE;
}

} // namespace

template <typename T>
bool ReadingPresetImpl::SetAaSettingValue(AaSettingType type, const T& value, bool skipWrite)
{
    // Choosing a font while the book's own font is in use always goes
    // through: the flag must be cleared or set again even when the stored
    // per-language font is the same id.
    if (!(type == AaSettingType::FONT_ID && UsePublisherFont())) {
        if (SettingValue<T>(type) == value) {
            return true;
        }
    }
    const auto configuration = configuration_.lock();
    if constexpr (std::is_same<T, int>::value) {
        if (configuration && IsIndexSetting(type) && !configuration->IsValidOptionIndex(type, value)) {
            return false;
        }
    }
    const int oldId = id_;
    const auto store = store_.lock();
    if (!store) {
        return false;
    }

    // Made before anything changes: the record reads the previous value
    // from the preset.
    if (metrics_publisher_ && metrics_publisher_->IsEnabled()) {
        const std::weak_ptr<AaSettingsConfiguration> ruleBook = configuration;
        if constexpr (std::is_enum<T>::value && !std::is_same<T, ToggleStatus>::value) {
            metrics_publisher_->EmitSettingChange(type, static_cast<int>(value), *this, ruleBook, kUserModifier,
                                                  false);
        } else {
            metrics_publisher_->EmitSettingChange(type, value, *this, ruleBook, kUserModifier, false);
        }
    }

    const bool began = store->BeginTransaction();
    bool createdCustom = false;
    if (Type() != PresetType::CUSTOM) {
        createdCustom = MakeCustom();
    }
    if (!skipWrite) {
        // id_ is read now: after MakeCustom the value lands in the custom
        // record.
        if constexpr (std::is_enum<T>::value) {
            store->SetValue(id_, StoreKeyForSetting(type), static_cast<int>(value));
        } else {
            store->SetValue(id_, StoreKeyForSetting(type), value);
        }
    }
    if (began) {
        store->EndTransaction();
    }
    if (!skipWrite) {
        SetValue<T>(type, value);
    }
    if constexpr (std::is_same<T, long long>::value) {
        if (type == AaSettingType::FONT_ID) {
            UpdateUsePublisherFont(value);
        }
    }

    const auto publisher = publisher_.lock();
    if (publisher) {
        const std::vector<AaSettingType> dependents = AllDependents(type);
        publisher->BeginTransaction();
        publisher->NotifySettingChanged(type);
        for (const AaSettingType dependent : dependents) {
            publisher->NotifySettingChanged(dependent);
        }
        publisher->EndTransaction();
    }
    if (publisher && configuration && configuration->AaSettingSupported(AaSettingType::READING_PRESETS)) {
        if (createdCustom) {
            publisher->NotifyPresetsListChanged();
        } else if (id_ != oldId) {
            publisher->NotifyPresetInfoChanged({oldId, id_});
        }
    }
    return true;
}

template bool ReadingPresetImpl::SetAaSettingValue<int>(AaSettingType, const int&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<float>(AaSettingType, const float&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<long long>(AaSettingType, const long long&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<ColumnCountModeType>(AaSettingType, const ColumnCountModeType&,
                                                                        bool);
template bool ReadingPresetImpl::SetAaSettingValue<JustificationModeType>(AaSettingType,
                                                                          const JustificationModeType&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<LanguageForHintsType>(AaSettingType, const LanguageForHintsType&,
                                                                         bool);
template bool ReadingPresetImpl::SetAaSettingValue<LineSpacingModeType>(AaSettingType, const LineSpacingModeType&,
                                                                        bool);
template bool ReadingPresetImpl::SetAaSettingValue<PageColorModeType>(AaSettingType, const PageColorModeType&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<PageMarginModeType>(AaSettingType, const PageMarginModeType&,
                                                                       bool);
template bool ReadingPresetImpl::SetAaSettingValue<PageOrientationModeType>(AaSettingType,
                                                                            const PageOrientationModeType&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<ReadingProgressModeType>(AaSettingType,
                                                                            const ReadingProgressModeType&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<ReadingRulerColorType>(AaSettingType,
                                                                          const ReadingRulerColorType&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<ReadingRulerStyleType>(AaSettingType,
                                                                          const ReadingRulerStyleType&, bool);
template bool ReadingPresetImpl::SetAaSettingValue<ToggleStatus>(AaSettingType, const ToggleStatus&, bool);

bool ReadingPresetImpl::MakeCustom()
{
    if (Type() == PresetType::CUSTOM) {
        return true;
    }
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    int customId = kNoPresetId;
    store->GetValue(kManagerRecordId, kCustomKey, &customId);
    const bool created = customId == kNoPresetId;
    if (created) {
        // Ids below 1 are the manager's record and the built-in presets.
        customId = std::max(store->NewId(), 1);
    }
    if (const auto configuration = configuration_.lock()) {
        // Hold every setting as the preset shows it now, so the custom
        // record starts as a copy of what the reader sees.
        LoadValues(configuration->ConfiguredSettings(), false);
    }
    const std::string previousType = PresetTypeName(Type(), BuiltInType());
    // A built-in record holds no font of its own: it shows the rule book's
    // font for its type and the book's language. The custom record keeps
    // the font the reader sees, or the next start would show another one.
    const auto font = values_.find(AaSettingType::FONT_ID);
    if (font != values_.end()) {
        const auto* held = dynamic_cast<const AaSettingData<long long>*>(font->second.get());
        if (held != nullptr && held->value_ != -1) {
            font_ids_[FontIdKeyForBook()] = held->value_;
        }
    }

    SetId(customId);
    SetType(PresetType::CUSTOM);
    SetName(kCustomPresetName);
    SetBuiltInType(presets::BuiltInType::INVALID);
    // Made from a hidden preset (Low Vision), it is still the reader's own.
    SetVisible(true);
    PushValuesToDatabase();
    store->SetValue(kManagerRecordId, kActiveKey, customId);
    if (created) {
        store->SetValue(kManagerRecordId, kCustomKey, customId);
    }
    ReadingPresetsManagerImpl::InvalidatePresetInfoCache();

    if (metrics_publisher_ && metrics_publisher_->IsEnabled()) {
        metrics_publisher_->EmitChangeMetric(kThemesRecord, std::string("CUSTOM"), previousType, kUserModifier,
                                             false);
    }
    return created;
}

bool ReadingPresetImpl::SetFontId(long long value)
{
    const auto configuration = configuration_.lock();
    if (configuration && value == configuration->PublisherFontId()) {
        // The book's own font is a choice for this book only: the
        // per-language font stays for the next book.
        const bool done = SetAaSettingValue<long long>(AaSettingType::FONT_ID, value, true);
        if (!done) {
            Logger::Log(kError, "PublisherFont", "Error setting publisher font to storage");
        }
        return done;
    }
    font_ids_[FontIdKeyForBook()] = value;
    return SetAaSettingValue<long long>(AaSettingType::FONT_ID, value, false);
}

bool ReadingPresetImpl::SetBrightness(int value)
{
    return SetAaSettingValue(AaSettingType::BRIGHTNESS, value, false);
}

bool ReadingPresetImpl::SetReadingRulerOpacity(float value)
{
    return SetAaSettingValue(AaSettingType::READING_RULER_OPACITY, value, false);
}

bool ReadingPresetImpl::SetContrastIndex(int value)
{
    return SetAaSettingValue(AaSettingType::CONTRAST, value, false);
}

bool ReadingPresetImpl::setBoldness(int value)
{
    return SetAaSettingValue(AaSettingType::FONT_BOLDNESS, value, false);
}

bool ReadingPresetImpl::SetFontSizeIndex(int value)
{
    return SetAaSettingValue(AaSettingType::FONT_SIZE, value, false);
}

#define PSDK_SETTER(Setter, ValueType, Setting)                                                                        \
    bool ReadingPresetImpl::Setter(ValueType value)                                                                    \
    {                                                                                                                  \
        return SetAaSettingValue(AaSettingType::Setting, value, false);                                               \
    }
PSDK_SETTER(SetColumnCountModeBooks, ColumnCountModeType, COLUMN_COUNT_MODE_BOOKS)
PSDK_SETTER(SetColumnCountModePeriodicals, ColumnCountModeType, COLUMN_COUNT_MODE_PERIODICALS)
PSDK_SETTER(SetJustificationMode, JustificationModeType, JUSTIFICATION_MODE)
PSDK_SETTER(SetLanguageForHints, LanguageForHintsType, LANGUAGE_FOR_HINTS)
PSDK_SETTER(SetLineSpacingMode, LineSpacingModeType, LINE_SPACING_MODE)
PSDK_SETTER(SetPageColorMode, PageColorModeType, PAGE_COLOR_MODE)
PSDK_SETTER(SetPageMarginMode, PageMarginModeType, PAGE_MARGIN_MODE)
PSDK_SETTER(SetPageMarginModePdf, PageMarginModeType, PAGE_MARGIN_MODE_PDF)
PSDK_SETTER(SetOrientationMode, PageOrientationModeType, PAGE_ORIENTATION_MODE)
PSDK_SETTER(SetReadingProgress, ReadingProgressModeType, READING_PROGRESS_MODE)
PSDK_SETTER(SetReadingRulerColor, ReadingRulerColorType, READING_RULER_COLOR)
PSDK_SETTER(SetReadingRulerStyle, ReadingRulerStyleType, READING_RULER_STYLE)
PSDK_SETTER(SetAnimations, ToggleStatus, ANIMATION)
PSDK_SETTER(SetAboutThisBook, ToggleStatus, ABOUT_THIS_BOOK)
PSDK_SETTER(SetAutoBrightness, ToggleStatus, AUTO_BRIGHTNESS)
PSDK_SETTER(SetAutoPlayMedia, ToggleStatus, AUTO_PLAY_MEDIA)
PSDK_SETTER(SetBookMentions, ToggleStatus, BOOK_MENTIONS)
PSDK_SETTER(SetContinuousScrolling, ToggleStatus, CONTINUOUS_SCROLLING)
PSDK_SETTER(SetCropMargins, ToggleStatus, CROP_MARGINS)
PSDK_SETTER(SetFitToScreen, ToggleStatus, FIT_TO_SCREEN)
PSDK_SETTER(SetHyphenation, ToggleStatus, HYPHENATION)
PSDK_SETTER(SetHighlightMenu, ToggleStatus, HIGHLIGHT_MENU)
PSDK_SETTER(SetMultiChoiceHints, ToggleStatus, MULTI_CHOICE_HINTS)
PSDK_SETTER(SetPageOrientationLock, ToggleStatus, PAGE_ORIENTATION_LOCK)
PSDK_SETTER(SetPageRefresh, ToggleStatus, PAGE_REFRESH)
PSDK_SETTER(SetPageTurnAnimation, ToggleStatus, PAGE_TURN_ANIMATION)
PSDK_SETTER(SetPinyin, ToggleStatus, PINYIN)
PSDK_SETTER(SetPopularHighlights, ToggleStatus, POPULAR_HIGHLIGHTS)
PSDK_SETTER(SetPreviewDoublePageSpread, ToggleStatus, PREVIEW_DOUBLE_PAGE_SPREAD)
PSDK_SETTER(SetReadingClock, ToggleStatus, READING_CLOCK)
PSDK_SETTER(SetReadingRuler, ToggleStatus, READING_RULER)
PSDK_SETTER(SetRealTimeTextHighlighting, ToggleStatus, REAL_TIME_TEXT_HIGHLIGHTING)
PSDK_SETTER(SetShowMedia, ToggleStatus, SHOW_MEDIA)
PSDK_SETTER(SetVerticalScrolling, ToggleStatus, VERTICAL_SCROLLING)
PSDK_SETTER(SetVirtualPanel, ToggleStatus, VIRTUAL_PANEL)
PSDK_SETTER(SetGlossa, ToggleStatus, GLOSSA)
#undef PSDK_SETTER

} // namespace presets
} // namespace psdk
