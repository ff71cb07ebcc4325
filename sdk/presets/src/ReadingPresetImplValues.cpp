// The setting values of the interface. They do not consult the cache or
// the rule book yet: every getter answers the unset value and every setter
// refuses, so that nothing is announced or written through them.
#include "ReadingPresetImpl.h"

namespace psdk {
namespace presets {

int ReadingPresetImpl::Brightness() { return -1; }
bool ReadingPresetImpl::SetBrightness(int) { return false; }
float ReadingPresetImpl::ReadingRulerOpacity() { return -1.0f; }
bool ReadingPresetImpl::SetReadingRulerOpacity(float) { return false; }
int ReadingPresetImpl::ContrastIndex() { return -1; }
bool ReadingPresetImpl::SetContrastIndex(int) { return false; }
int ReadingPresetImpl::Contrast() { return -1; }
int ReadingPresetImpl::FontBoldnessIndex() { return -1; }
int ReadingPresetImpl::StoredFontBoldnessIndex() { return -1; }
bool ReadingPresetImpl::setBoldness(int) { return false; }
float ReadingPresetImpl::FontBoldness() { return -1.0f; }
int ReadingPresetImpl::FontSizeIndex() { return -1; }
bool ReadingPresetImpl::SetFontSizeIndex(int) { return false; }
float ReadingPresetImpl::FontSize() { return -1.0f; }
ColumnCountModeType ReadingPresetImpl::ColumnCountModeBooks() { return ColumnCountModeType::INVALID; }
bool ReadingPresetImpl::SetColumnCountModeBooks(ColumnCountModeType) { return false; }
int ReadingPresetImpl::ColumnCountValueBooks() { return -1; }
ColumnCountModeType ReadingPresetImpl::ColumnCountModePeriodicals() { return ColumnCountModeType::INVALID; }
bool ReadingPresetImpl::SetColumnCountModePeriodicals(ColumnCountModeType) { return false; }
int ReadingPresetImpl::ColumnCountValuePeriodicals() { return -1; }
long long ReadingPresetImpl::FontId() { return -1; }
bool ReadingPresetImpl::SetFontId(long long) { return false; }
FontType ReadingPresetImpl::FontType() { return presets::FontType::INVALID; }
std::string ReadingPresetImpl::FontFamilyName() { return std::string(); }
std::unordered_map<std::string, std::string> ReadingPresetImpl::FontIdsByLanguage() { return {}; }
JustificationModeType ReadingPresetImpl::JustificationMode() { return JustificationModeType::INVALID; }
bool ReadingPresetImpl::SetJustificationMode(JustificationModeType) { return false; }
LanguageForHintsType ReadingPresetImpl::LanguageForHints() { return LanguageForHintsType::INVALID; }
bool ReadingPresetImpl::SetLanguageForHints(LanguageForHintsType) { return false; }
LineSpacingModeType ReadingPresetImpl::LineSpacingMode() { return LineSpacingModeType::INVALID; }
bool ReadingPresetImpl::SetLineSpacingMode(LineSpacingModeType) { return false; }
float ReadingPresetImpl::LineSpacingValue() { return -1.0f; }
PageColorModeType ReadingPresetImpl::PageColorMode() { return PageColorModeType::INVALID; }
bool ReadingPresetImpl::SetPageColorMode(PageColorModeType) { return false; }
PageColorSet ReadingPresetImpl::PageColorValue() { return PageColorSet(); }
PageMarginModeType ReadingPresetImpl::PageMarginMode() { return PageMarginModeType::INVALID; }
bool ReadingPresetImpl::SetPageMarginMode(PageMarginModeType) { return false; }
PageMargin ReadingPresetImpl::PageMarginValue() { return PageMargin(); }
PageMarginModeType ReadingPresetImpl::PageMarginModePdf() { return PageMarginModeType::INVALID; }
bool ReadingPresetImpl::SetPageMarginModePdf(PageMarginModeType) { return false; }
PageMargin ReadingPresetImpl::PageMarginPdfValue() { return PageMargin(); }
PageOrientationModeType ReadingPresetImpl::OrientationMode() { return PageOrientationModeType::INVALID; }
bool ReadingPresetImpl::SetOrientationMode(PageOrientationModeType) { return false; }
ReadingProgressModeType ReadingPresetImpl::ReadingProgressMode() { return ReadingProgressModeType::INVALID; }
bool ReadingPresetImpl::SetReadingProgress(ReadingProgressModeType) { return false; }
ReadingRulerColorType ReadingPresetImpl::ReadingRulerColor() { return ReadingRulerColorType::INVALID; }
bool ReadingPresetImpl::SetReadingRulerColor(ReadingRulerColorType) { return false; }
RgbaColor ReadingPresetImpl::ReadingRulerColorValue() { return RgbaColor(); }
ReadingRulerStyleType ReadingPresetImpl::ReadingRulerStyle() { return ReadingRulerStyleType::INVALID; }
bool ReadingPresetImpl::SetReadingRulerStyle(ReadingRulerStyleType) { return false; }

#define PSDK_UNSET_TOGGLE(Getter, Setter)                                                                              \
    ToggleStatus ReadingPresetImpl::Getter() { return ToggleStatus::INVALID; }                                        \
    bool ReadingPresetImpl::Setter(ToggleStatus) { return false; }
PSDK_UNSET_TOGGLE(Animations, SetAnimations)
PSDK_UNSET_TOGGLE(AboutThisBook, SetAboutThisBook)
PSDK_UNSET_TOGGLE(AutoBrightness, SetAutoBrightness)
PSDK_UNSET_TOGGLE(AutoPlayMedia, SetAutoPlayMedia)
PSDK_UNSET_TOGGLE(BookMentions, SetBookMentions)
PSDK_UNSET_TOGGLE(ContinuousScrolling, SetContinuousScrolling)
PSDK_UNSET_TOGGLE(CropMargins, SetCropMargins)
PSDK_UNSET_TOGGLE(FitToScreen, SetFitToScreen)
PSDK_UNSET_TOGGLE(Hyphenation, SetHyphenation)
PSDK_UNSET_TOGGLE(HighlightMenu, SetHighlightMenu)
PSDK_UNSET_TOGGLE(MultiChoiceHints, SetMultiChoiceHints)
PSDK_UNSET_TOGGLE(PageOrientationLock, SetPageOrientationLock)
PSDK_UNSET_TOGGLE(PageRefresh, SetPageRefresh)
PSDK_UNSET_TOGGLE(PageTurnAnimation, SetPageTurnAnimation)
PSDK_UNSET_TOGGLE(Pinyin, SetPinyin)
PSDK_UNSET_TOGGLE(PopularHighlights, SetPopularHighlights)
PSDK_UNSET_TOGGLE(PreviewDoublePageSpread, SetPreviewDoublePageSpread)
PSDK_UNSET_TOGGLE(ReadingClock, SetReadingClock)
PSDK_UNSET_TOGGLE(ReadingRuler, SetReadingRuler)
PSDK_UNSET_TOGGLE(RealTimeTextHighlighting, SetRealTimeTextHighlighting)
PSDK_UNSET_TOGGLE(ShowMedia, SetShowMedia)
PSDK_UNSET_TOGGLE(VerticalScrolling, SetVerticalScrolling)
PSDK_UNSET_TOGGLE(VirtualPanel, SetVirtualPanel)
PSDK_UNSET_TOGGLE(Glossa, SetGlossa)
#undef PSDK_UNSET_TOGGLE

} // namespace presets
} // namespace psdk
