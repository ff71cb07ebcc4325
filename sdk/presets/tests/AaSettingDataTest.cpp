#include "AaSettingData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace psdk {
namespace presets {
namespace {

static_assert(IsAaSettingValueType<ToggleStatus>::value && IsAaSettingValueType<long long>::value,
              "setting value types");
static_assert(!IsAaSettingValueType<double>::value && !IsAaSettingValueType<long>::value &&
                  !IsAaSettingValueType<bool>::value && !IsAaSettingValueType<PresetType>::value,
              "no value type beyond the fourteen");

TEST(AaSettingDataTest, ComparesExactlyAndTreatsForeignValuesAsDifferent)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::shared_ptr<IAaSettingData> one;
        std::shared_ptr<IAaSettingData> other;
        bool different;
    } cases[] = {
        {"equal ints", std::make_shared<AaSettingData<int>>(5), std::make_shared<AaSettingData<int>>(5), false},
        {"unequal ints", std::make_shared<AaSettingData<int>>(5), std::make_shared<AaSettingData<int>>(6), true},
        {"NaN and NaN", std::make_shared<AaSettingData<float>>(nan), std::make_shared<AaSettingData<float>>(nan),
         true},
        {"0.0 and -0.0", std::make_shared<AaSettingData<float>>(0.0f),
         std::make_shared<AaSettingData<float>>(-0.0f), false},
        {"ids apart in the high 32 bits", std::make_shared<AaSettingData<long long>>(0x100000007LL),
         std::make_shared<AaSettingData<long long>>(0x200000007LL), true},
        {"equal ids", std::make_shared<AaSettingData<long long>>(-1LL),
         std::make_shared<AaSettingData<long long>>(-1LL), false},
        {"equal toggles", std::make_shared<AaSettingData<ToggleStatus>>(ToggleStatus::ON),
         std::make_shared<AaSettingData<ToggleStatus>>(ToggleStatus::ON), false},
        {"an int against a toggle of the same number", std::make_shared<AaSettingData<int>>(1),
         std::make_shared<AaSettingData<ToggleStatus>>(ToggleStatus::ON), true},
        {"two enumerations of the same number",
         std::make_shared<AaSettingData<PageMarginModeType>>(PageMarginModeType::WIDE),
         std::make_shared<AaSettingData<LineSpacingModeType>>(LineSpacingModeType::WIDE), true},
        {"a null value", std::make_shared<AaSettingData<int>>(5), nullptr, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.different, c.one->IsDifferentFrom(c.other.get())) << c.what;
    }
}

} // namespace
} // namespace presets
} // namespace psdk
