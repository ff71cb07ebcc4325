#pragma once

#include <memory>

#include "aaMenuApp/AaMenuSettingInfo.h"
#include "aaMenuApp/ToggleBasedSettingValue.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPreset.h"

namespace aaMenuApp {

// What tells one on/off setting from another: its setting type, its keys
// towards the screens and the reader, its tab, and the preset's getter and
// setter with the labels their guarded calls carry.
struct ToggleRow {
    psdk::presets::AaSettingType type;
    const char* jsKey;
    const char* tab;
    const char* readerKey;
    const char* getterLabel;
    psdk::presets::ToggleStatus (psdk::presets::ReadingPreset::*getter)();
    const char* setterLabel;
    bool (psdk::presets::ReadingPreset::*setter)(psdk::presets::ToggleStatus);
};

// An on/off setting. Its encoding is 1 (on) or 0 (off): the screens send 0
// for off and anything else for on, the preset holds ON or OFF, and every
// status but ON reads as off. The reader gets a JSON boolean. A failing
// guarded call throws a plain std::exception and changes no field.
// Not thread-safe, like every descriptor.
template <const ToggleRow& Row>
class ToggleSettingInfo : public AaMenuSettingInfo {
public:
    ToggleSettingInfo() : AaMenuSettingInfo(Row.type, Row.tab, Row.jsKey) {}

    // The value `lastJavaValue` holds, under the reader key; no preset call.
    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>&) override
    {
        return std::make_unique<ToggleBasedSettingValue>(settingType, Row.readerKey, lastJavaValue);
    }

    // ON for any value but 0 (all 64 bits count), else OFF. Writes even when
    // the preset holds that status already; the setter's result shows only
    // in the call log.
    void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) override
    {
        const auto status = value != 0 ? psdk::presets::ToggleStatus::ON : psdk::presets::ToggleStatus::OFF;
        preset.invoke(Row.setterLabel, Row.setter, status);
    }

    // 1 for ON; 0 for OFF, INVALID and any other number.
    long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) override
    {
        return preset.invoke(Row.getterLabel, Row.getter) == psdk::presets::ToggleStatus::ON ? 1 : 0;
    }
};

namespace toggleRows {

namespace psdkp = psdk::presets; // the rows only

inline constexpr ToggleRow kHyphenation{psdkp::AaSettingType::HYPHENATION, "hyphen", "layout", "hyphen",
                                        "Hyphenation", &psdkp::ReadingPreset::Hyphenation,
                                        "SetHyphenation", &psdkp::ReadingPreset::SetHyphenation};
inline constexpr ToggleRow kReadingClock{psdkp::AaSettingType::READING_CLOCK, "clock", "more", "clock",
                                         "ReadingClock", &psdkp::ReadingPreset::ReadingClock,
                                         "SetReadingClock", &psdkp::ReadingPreset::SetReadingClock};
inline constexpr ToggleRow kCropMargin{psdkp::AaSettingType::CROP_MARGINS, "cropMargin", "fixFormat", "cropMargin",
                                       "CropMargins", &psdkp::ReadingPreset::CropMargins,
                                       "SetCropMargins", &psdkp::ReadingPreset::SetCropMargins};
inline constexpr ToggleRow kFitToScreen{psdkp::AaSettingType::FIT_TO_SCREEN, "fit2Screen", "fixFormat", "fit2Screen",
                                        "FitToScreen", &psdkp::ReadingPreset::FitToScreen,
                                        "SetFitToScreen", &psdkp::ReadingPreset::SetFitToScreen};
inline constexpr ToggleRow kPageRefresh{psdkp::AaSettingType::PAGE_REFRESH, "pageRefresh", "fixFormat", "pageRefresh",
                                        "PageRefresh", &psdkp::ReadingPreset::PageRefresh,
                                        "SetPageRefresh", &psdkp::ReadingPreset::SetPageRefresh};
// ANIMATION, not the page-turn animation, which the menu does not offer.
inline constexpr ToggleRow kAnimation{psdkp::AaSettingType::ANIMATION, "animation", "fixFormat", "animation",
                                      "Animations", &psdkp::ReadingPreset::Animations,
                                      "SetAnimations", &psdkp::ReadingPreset::SetAnimations};
inline constexpr ToggleRow kDps{psdkp::AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD, "dps", "fixFormat", "dps",
                                "PreviewDoublePageSpread", &psdkp::ReadingPreset::PreviewDoublePageSpread,
                                "SetPreviewDoublePageSpread", &psdkp::ReadingPreset::SetPreviewDoublePageSpread};
inline constexpr ToggleRow kVirtualPanel{psdkp::AaSettingType::VIRTUAL_PANEL, "virtualPanel", "fixFormat",
                                         "virtualPanel", "VirtualPanel", &psdkp::ReadingPreset::VirtualPanel,
                                         "SetVirtualPanel", &psdkp::ReadingPreset::SetVirtualPanel};
inline constexpr ToggleRow kGlossa{psdkp::AaSettingType::GLOSSA, "glossa", "more", "glossa",
                                   "Glossa", &psdkp::ReadingPreset::Glossa,
                                   "SetGlossa", &psdkp::ReadingPreset::SetGlossa};
// The reader knows these three by other names than the screens do.
inline constexpr ToggleRow kGlossaMultiChoice{psdkp::AaSettingType::MULTI_CHOICE_HINTS, "glossaMultiChoice", "more",
                                              "glossaLowConfidence", "MultiChoiceHints",
                                              &psdkp::ReadingPreset::MultiChoiceHints, "SetMultiChoiceHints",
                                              &psdkp::ReadingPreset::SetMultiChoiceHints};
inline constexpr ToggleRow kPopularHighlight{psdkp::AaSettingType::POPULAR_HIGHLIGHTS, "popularHighlight", "more",
                                             "popularHighlights", "PopularHighlights",
                                             &psdkp::ReadingPreset::PopularHighlights, "SetPopularHighlights",
                                             &psdkp::ReadingPreset::SetPopularHighlights};
inline constexpr ToggleRow kBookMention{psdkp::AaSettingType::BOOK_MENTIONS, "bookMention", "more", "bookMentions",
                                        "BookMentions", &psdkp::ReadingPreset::BookMentions,
                                        "SetBookMentions", &psdkp::ReadingPreset::SetBookMentions};
inline constexpr ToggleRow kPinYin{psdkp::AaSettingType::PINYIN, "pinyin", "more", "pinyin",
                                   "Pinyin", &psdkp::ReadingPreset::Pinyin,
                                   "SetPinyin", &psdkp::ReadingPreset::SetPinyin};
inline constexpr ToggleRow kHighlightMenu{psdkp::AaSettingType::HIGHLIGHT_MENU, "highlightMenu", "more",
                                          "highlightMenu", "HighlightMenu", &psdkp::ReadingPreset::HighlightMenu,
                                          "SetHighlightMenu", &psdkp::ReadingPreset::SetHighlightMenu};
inline constexpr ToggleRow kAboutThisBook{psdkp::AaSettingType::ABOUT_THIS_BOOK, "aboutThisBook", "more",
                                          "aboutThisBook", "AboutThisBook", &psdkp::ReadingPreset::AboutThisBook,
                                          "SetAboutThisBook", &psdkp::ReadingPreset::SetAboutThisBook};

} // namespace toggleRows

class HyphenationSettingInfo : public ToggleSettingInfo<toggleRows::kHyphenation> {};
class ReadingClockSettingInfo : public ToggleSettingInfo<toggleRows::kReadingClock> {};
class CropMarginSettingInfo : public ToggleSettingInfo<toggleRows::kCropMargin> {};
class FitToScreenSettingInfo : public ToggleSettingInfo<toggleRows::kFitToScreen> {};
class PageRefreshSettingInfo : public ToggleSettingInfo<toggleRows::kPageRefresh> {};
class AnimationSettingInfo : public ToggleSettingInfo<toggleRows::kAnimation> {};
class DPSSettingInfo : public ToggleSettingInfo<toggleRows::kDps> {};
class VirtualPanelSettingInfo : public ToggleSettingInfo<toggleRows::kVirtualPanel> {};
class GlossaSettingInfo : public ToggleSettingInfo<toggleRows::kGlossa> {};
class GlossaMultiChoiceSettingInfo : public ToggleSettingInfo<toggleRows::kGlossaMultiChoice> {};
class PinYinSettingInfo : public ToggleSettingInfo<toggleRows::kPinYin> {};
class PopularHighlightSettingInfo : public ToggleSettingInfo<toggleRows::kPopularHighlight> {};
class AboutThisBookSettingInfo : public ToggleSettingInfo<toggleRows::kAboutThisBook> {};
class BookMentionSettingInfo : public ToggleSettingInfo<toggleRows::kBookMention> {};

// Shown with the PDF settings for PDF and ZVOP books, where the highlight
// menu belongs to the page tools; under "more" for every other book.
class HighlightMenuSettingInfo : public ToggleSettingInfo<toggleRows::kHighlightMenu> {
public:
    const char* getTabName(const psdk::presets::BookContext& book) const override;
};

} // namespace aaMenuApp
