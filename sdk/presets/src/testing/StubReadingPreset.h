#pragma once

#include "ReadingPresetModel.h"

#include "psdk/presets/ReadingPreset.h"

#include <string>
#include <unordered_map>

// A reading preset whose answers the test sets. Every getter answers the
// unset value (-1, -1.0, INVALID, "", false, an empty map) until the test
// sets it: the setting values through `model` (or the preset's own setters,
// which store without any check and return true), the derived values and
// the identity through the public fields. No rule book, store or publisher
// is involved. Not thread-safe.
namespace psdk {
namespace testing {

class StubReadingPreset : public presets::ReadingPreset {
public:
    using AaSettingType = presets::AaSettingType;
    using ToggleStatus = presets::ToggleStatus;

    explicit StubReadingPreset(int id = -1) : model(id) {}

    // The held value of `type`, or `unset` when none of type T is held.
    template <typename T>
    T Held(AaSettingType type, T unset) const
    {
        const auto found = model.values_.find(type);
        if (found == model.values_.end()) {
            return unset;
        }
        const auto* held = dynamic_cast<const presets::AaSettingData<T>*>(found->second.get());
        return held == nullptr ? unset : held->value_;
    }

    template <typename T>
    bool Store(AaSettingType type, T value)
    {
        model.SetValue(type, value);
        return true;
    }

    // Identity and per-setting values.
    presets::ReadingPresetModel model;

    // Values derived elsewhere from the rule book.
    int contrast = -1;
    float fontBoldness = -1.0f;
    float fontSize = -1.0f;
    int columnCountValueBooks = -1;
    int columnCountValuePeriodicals = -1;
    presets::FontType fontType = presets::FontType::INVALID;
    std::string fontFamilyName;
    std::unordered_map<std::string, std::string> fontIdsByLanguage;
    float lineSpacingValue = -1.0f;
    presets::PageColorSet pageColorValue;
    presets::PageMargin pageMarginValue;
    presets::PageMargin pageMarginPdfValue;
    presets::RgbaColor readingRulerColorValue;

    int Id() override { return model.id_; }
    std::string Name() override { return model.name_; }
    presets::PresetType Type() override { return model.preset_type_; }
    presets::BuiltInType BuiltInType() override { return model.built_in_type_; }
    bool Active() override { return model.active_; }
    bool Visible() override { return model.visible_; }
    bool UsePublisherFont() override { return model.use_publisher_font_; }

    int Brightness() override { return Held(AaSettingType::BRIGHTNESS, -1); }
    bool SetBrightness(int value) override { return Store(AaSettingType::BRIGHTNESS, value); }
    float ReadingRulerOpacity() override { return Held(AaSettingType::READING_RULER_OPACITY, -1.0f); }
    bool SetReadingRulerOpacity(float value) override { return Store(AaSettingType::READING_RULER_OPACITY, value); }
    int ContrastIndex() override { return Held(AaSettingType::CONTRAST, -1); }
    bool SetContrastIndex(int value) override { return Store(AaSettingType::CONTRAST, value); }
    int Contrast() override { return contrast; }
    int FontBoldnessIndex() override { return Held(AaSettingType::FONT_BOLDNESS, -1); }
    int StoredFontBoldnessIndex() override { return Held(AaSettingType::FONT_BOLDNESS, -1); }
    bool setBoldness(int value) override { return Store(AaSettingType::FONT_BOLDNESS, value); }
    float FontBoldness() override { return fontBoldness; }
    int FontSizeIndex() override { return Held(AaSettingType::FONT_SIZE, -1); }
    bool SetFontSizeIndex(int value) override { return Store(AaSettingType::FONT_SIZE, value); }
    float FontSize() override { return fontSize; }

    presets::ColumnCountModeType ColumnCountModeBooks() override
    {
        return Held(AaSettingType::COLUMN_COUNT_MODE_BOOKS, presets::ColumnCountModeType::INVALID);
    }
    bool SetColumnCountModeBooks(presets::ColumnCountModeType value) override
    {
        return Store(AaSettingType::COLUMN_COUNT_MODE_BOOKS, value);
    }
    int ColumnCountValueBooks() override { return columnCountValueBooks; }
    presets::ColumnCountModeType ColumnCountModePeriodicals() override
    {
        return Held(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS, presets::ColumnCountModeType::INVALID);
    }
    bool SetColumnCountModePeriodicals(presets::ColumnCountModeType value) override
    {
        return Store(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS, value);
    }
    int ColumnCountValuePeriodicals() override { return columnCountValuePeriodicals; }

    long long FontId() override { return Held(AaSettingType::FONT_ID, -1LL); }
    bool SetFontId(long long value) override { return Store(AaSettingType::FONT_ID, value); }
    presets::FontType FontType() override { return fontType; }
    std::string FontFamilyName() override { return fontFamilyName; }
    std::unordered_map<std::string, std::string> FontIdsByLanguage() override { return fontIdsByLanguage; }

    presets::JustificationModeType JustificationMode() override
    {
        return Held(AaSettingType::JUSTIFICATION_MODE, presets::JustificationModeType::INVALID);
    }
    bool SetJustificationMode(presets::JustificationModeType value) override
    {
        return Store(AaSettingType::JUSTIFICATION_MODE, value);
    }
    presets::LanguageForHintsType LanguageForHints() override
    {
        return Held(AaSettingType::LANGUAGE_FOR_HINTS, presets::LanguageForHintsType::INVALID);
    }
    bool SetLanguageForHints(presets::LanguageForHintsType value) override
    {
        return Store(AaSettingType::LANGUAGE_FOR_HINTS, value);
    }
    presets::LineSpacingModeType LineSpacingMode() override
    {
        return Held(AaSettingType::LINE_SPACING_MODE, presets::LineSpacingModeType::INVALID);
    }
    bool SetLineSpacingMode(presets::LineSpacingModeType value) override
    {
        return Store(AaSettingType::LINE_SPACING_MODE, value);
    }
    float LineSpacingValue() override { return lineSpacingValue; }
    presets::PageColorModeType PageColorMode() override
    {
        return Held(AaSettingType::PAGE_COLOR_MODE, presets::PageColorModeType::INVALID);
    }
    bool SetPageColorMode(presets::PageColorModeType value) override
    {
        return Store(AaSettingType::PAGE_COLOR_MODE, value);
    }
    presets::PageColorSet PageColorValue() override { return pageColorValue; }
    presets::PageMarginModeType PageMarginMode() override
    {
        return Held(AaSettingType::PAGE_MARGIN_MODE, presets::PageMarginModeType::INVALID);
    }
    bool SetPageMarginMode(presets::PageMarginModeType value) override
    {
        return Store(AaSettingType::PAGE_MARGIN_MODE, value);
    }
    presets::PageMargin PageMarginValue() override { return pageMarginValue; }
    presets::PageMarginModeType PageMarginModePdf() override
    {
        return Held(AaSettingType::PAGE_MARGIN_MODE_PDF, presets::PageMarginModeType::INVALID);
    }
    bool SetPageMarginModePdf(presets::PageMarginModeType value) override
    {
        return Store(AaSettingType::PAGE_MARGIN_MODE_PDF, value);
    }
    presets::PageMargin PageMarginPdfValue() override { return pageMarginPdfValue; }
    presets::PageOrientationModeType OrientationMode() override
    {
        return Held(AaSettingType::PAGE_ORIENTATION_MODE, presets::PageOrientationModeType::INVALID);
    }
    bool SetOrientationMode(presets::PageOrientationModeType value) override
    {
        return Store(AaSettingType::PAGE_ORIENTATION_MODE, value);
    }
    presets::ReadingProgressModeType ReadingProgressMode() override
    {
        return Held(AaSettingType::READING_PROGRESS_MODE, presets::ReadingProgressModeType::INVALID);
    }
    bool SetReadingProgress(presets::ReadingProgressModeType value) override
    {
        return Store(AaSettingType::READING_PROGRESS_MODE, value);
    }
    presets::ReadingRulerColorType ReadingRulerColor() override
    {
        return Held(AaSettingType::READING_RULER_COLOR, presets::ReadingRulerColorType::INVALID);
    }
    bool SetReadingRulerColor(presets::ReadingRulerColorType value) override
    {
        return Store(AaSettingType::READING_RULER_COLOR, value);
    }
    presets::RgbaColor ReadingRulerColorValue() override { return readingRulerColorValue; }
    presets::ReadingRulerStyleType ReadingRulerStyle() override
    {
        return Held(AaSettingType::READING_RULER_STYLE, presets::ReadingRulerStyleType::INVALID);
    }
    bool SetReadingRulerStyle(presets::ReadingRulerStyleType value) override
    {
        return Store(AaSettingType::READING_RULER_STYLE, value);
    }

#define PSDK_STUB_TOGGLE(Getter, Setter, Type)                                                                        \
    ToggleStatus Getter() override { return Held(AaSettingType::Type, ToggleStatus::INVALID); }                       \
    bool Setter(ToggleStatus value) override { return Store(AaSettingType::Type, value); }
    PSDK_STUB_TOGGLE(Animations, SetAnimations, ANIMATION)
    PSDK_STUB_TOGGLE(AboutThisBook, SetAboutThisBook, ABOUT_THIS_BOOK)
    PSDK_STUB_TOGGLE(AutoBrightness, SetAutoBrightness, AUTO_BRIGHTNESS)
    PSDK_STUB_TOGGLE(AutoPlayMedia, SetAutoPlayMedia, AUTO_PLAY_MEDIA)
    PSDK_STUB_TOGGLE(BookMentions, SetBookMentions, BOOK_MENTIONS)
    PSDK_STUB_TOGGLE(ContinuousScrolling, SetContinuousScrolling, CONTINUOUS_SCROLLING)
    PSDK_STUB_TOGGLE(CropMargins, SetCropMargins, CROP_MARGINS)
    PSDK_STUB_TOGGLE(FitToScreen, SetFitToScreen, FIT_TO_SCREEN)
    PSDK_STUB_TOGGLE(Hyphenation, SetHyphenation, HYPHENATION)
    PSDK_STUB_TOGGLE(HighlightMenu, SetHighlightMenu, HIGHLIGHT_MENU)
    PSDK_STUB_TOGGLE(MultiChoiceHints, SetMultiChoiceHints, MULTI_CHOICE_HINTS)
    PSDK_STUB_TOGGLE(PageOrientationLock, SetPageOrientationLock, PAGE_ORIENTATION_LOCK)
    PSDK_STUB_TOGGLE(PageRefresh, SetPageRefresh, PAGE_REFRESH)
    PSDK_STUB_TOGGLE(PageTurnAnimation, SetPageTurnAnimation, PAGE_TURN_ANIMATION)
    PSDK_STUB_TOGGLE(Pinyin, SetPinyin, PINYIN)
    PSDK_STUB_TOGGLE(PopularHighlights, SetPopularHighlights, POPULAR_HIGHLIGHTS)
    PSDK_STUB_TOGGLE(PreviewDoublePageSpread, SetPreviewDoublePageSpread, PREVIEW_DOUBLE_PAGE_SPREAD)
    PSDK_STUB_TOGGLE(ReadingClock, SetReadingClock, READING_CLOCK)
    PSDK_STUB_TOGGLE(ReadingRuler, SetReadingRuler, READING_RULER)
    PSDK_STUB_TOGGLE(RealTimeTextHighlighting, SetRealTimeTextHighlighting, REAL_TIME_TEXT_HIGHLIGHTING)
    PSDK_STUB_TOGGLE(ShowMedia, SetShowMedia, SHOW_MEDIA)
    PSDK_STUB_TOGGLE(VerticalScrolling, SetVerticalScrolling, VERTICAL_SCROLLING)
    PSDK_STUB_TOGGLE(VirtualPanel, SetVirtualPanel, VIRTUAL_PANEL)
    PSDK_STUB_TOGGLE(Glossa, SetGlossa, GLOSSA)
#undef PSDK_STUB_TOGGLE
};

} // namespace testing
} // namespace psdk
