#include "AaSettingData.h"

namespace psdk {
namespace presets {

// The fourteen value types, compiled here once rather than in every source
// that makes values.
template class AaSettingData<int>;
template class AaSettingData<float>;
template class AaSettingData<long long>;
template class AaSettingData<ColumnCountModeType>;
template class AaSettingData<JustificationModeType>;
template class AaSettingData<LanguageForHintsType>;
template class AaSettingData<LineSpacingModeType>;
template class AaSettingData<PageColorModeType>;
template class AaSettingData<PageMarginModeType>;
template class AaSettingData<PageOrientationModeType>;
template class AaSettingData<ReadingProgressModeType>;
template class AaSettingData<ReadingRulerColorType>;
template class AaSettingData<ReadingRulerStyleType>;
template class AaSettingData<ToggleStatus>;

} // namespace presets
} // namespace psdk
