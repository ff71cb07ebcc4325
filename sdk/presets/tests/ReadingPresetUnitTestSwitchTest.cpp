#include "ReadingPresetImpl.h"
#include "ReadingPresetMetricsPublisher.h"

#include "RuleBookTestSupport.h"
#include "testing/FakeMetricsClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// "PSDK_UNIT_TEST" is process-wide, so these tests have a binary of their
// own where it is set before anything runs.
namespace psdk {
namespace presets {
namespace {

using psdk::testing::FakeMetricsClient;

class UnitTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Any value counts, the empty one too.
        ASSERT_EQ(0, ::setenv("PSDK_UNIT_TEST", "", 1));
        ASSERT_NE(nullptr, FakeMetricsClient::Bound()) << "the metrics emitter was made before the fake sink";
    }
};
const auto* const kUnitTestEnvironment = ::testing::AddGlobalTestEnvironment(new UnitTestEnvironment);

TEST(ReadingPresetUnitTestSwitch, EveryConstructorSilencesTheSharedPublisher)
{
    const auto metrics = std::make_shared<ReadingPresetMetricsPublisher>();
    ASSERT_TRUE(metrics->IsEnabled());
    ReadingPresetImpl preset(5, {}, {}, {}, EnglishBook(), metrics, false);
    EXPECT_FALSE(metrics->IsEnabled());

    metrics->SetEnabled(true);
    ReadingPresetImpl fromModel(ReadingPresetModel(6), {{"FONT_ID_en", 1}}, {}, {}, {}, EnglishBook(), metrics,
                                false);
    EXPECT_FALSE(metrics->IsEnabled());

    metrics->SetEnabled(true);
    ReadingPresetImpl fromBareModel(ReadingPresetModel(7), {}, {}, {}, EnglishBook(), metrics, false);
    EXPECT_FALSE(metrics->IsEnabled());

    // Switched back on by hand, it stays on until the next preset is made.
    preset.SetMetricsEnabled(true);
    EXPECT_TRUE(metrics->IsEnabled());

}

TEST(ReadingPresetUnitTestSwitch, APresetWithoutMetricsPublisherIsFine)
{
    ReadingPresetImpl preset(5, {}, {}, {}, EnglishBook(), nullptr, false);
    preset.SetMetricsEnabled(true);
    EXPECT_EQ(5, preset.Id());
}

} // namespace
} // namespace presets
} // namespace psdk
