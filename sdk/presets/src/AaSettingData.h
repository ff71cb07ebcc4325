#pragma once

#include "psdk/presets/AaSettingTypes.h"

#include <type_traits>

namespace psdk {
namespace presets {

// One typed value of a reading setting, shared by pointer between a preset's
// value cache and every copy of it. Not thread-safe: a value belongs to the
// thread of the preset that holds it.
class IAaSettingData {
public:
    virtual ~IAaSettingData() = default;

    // True when `other` holds another value than this one. A null `other`
    // or one of another value type also counts as different. Never throws.
    virtual bool IsDifferentFrom(const IAaSettingData* other) const = 0;
};

// The value types a setting may have, one per kind of setting: indices and
// brightness (int), the reading-ruler opacity (float), the font id
// (long long), the value enumerations and the on/off status.
template <typename T>
struct IsAaSettingValueType
    : std::integral_constant<bool,
                             std::is_same<T, int>::value || std::is_same<T, float>::value ||
                                 std::is_same<T, long long>::value || std::is_same<T, ColumnCountModeType>::value ||
                                 std::is_same<T, JustificationModeType>::value ||
                                 std::is_same<T, LanguageForHintsType>::value ||
                                 std::is_same<T, LineSpacingModeType>::value ||
                                 std::is_same<T, PageColorModeType>::value ||
                                 std::is_same<T, PageMarginModeType>::value ||
                                 std::is_same<T, PageOrientationModeType>::value ||
                                 std::is_same<T, ReadingProgressModeType>::value ||
                                 std::is_same<T, ReadingRulerColorType>::value ||
                                 std::is_same<T, ReadingRulerStyleType>::value ||
                                 std::is_same<T, ToggleStatus>::value> {};

template <typename T>
class AaSettingData : public IAaSettingData {
    static_assert(IsAaSettingValueType<T>::value, "a setting value is one of the fourteen setting value types");

public:
    explicit AaSettingData(T value) : value_(value) {}

    // Exact comparison: floats as IEEE values (NaN differs from itself, 0.0
    // equals -0.0), 64-bit ids in all their bits.
    bool IsDifferentFrom(const IAaSettingData* other) const override
    {
        const auto* same = dynamic_cast<const AaSettingData<T>*>(other);
        if (same == nullptr) {
            return true;
        }
        return !(value_ == same->value_);
    }

    T value_;
};

// Emitted once, in AaSettingData.cpp.
extern template class AaSettingData<int>;
extern template class AaSettingData<float>;
extern template class AaSettingData<long long>;
extern template class AaSettingData<ColumnCountModeType>;
extern template class AaSettingData<JustificationModeType>;
extern template class AaSettingData<LanguageForHintsType>;
extern template class AaSettingData<LineSpacingModeType>;
extern template class AaSettingData<PageColorModeType>;
extern template class AaSettingData<PageMarginModeType>;
extern template class AaSettingData<PageOrientationModeType>;
extern template class AaSettingData<ReadingProgressModeType>;
extern template class AaSettingData<ReadingRulerColorType>;
extern template class AaSettingData<ReadingRulerStyleType>;
extern template class AaSettingData<ToggleStatus>;

} // namespace presets
} // namespace psdk
