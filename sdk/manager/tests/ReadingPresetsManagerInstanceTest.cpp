#include "psdk/presets/ReadingPresetsManager.h"

#include "ReadingPresetsManagerInstance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace psdk {
namespace presets {
namespace {

class MockReadingPresetsManager : public ReadingPresetsManager {
public:
    MOCK_METHOD(ReadingPresetInfo, PresetInfo, (int), (override));
    MOCK_METHOD(std::vector<ReadingPresetInfo>, PresetInfoList, (), (override));
    MOCK_METHOD(std::vector<ReadingPresetInfo>, BuiltInPresetInfoList, (), (override));
    MOCK_METHOD(std::vector<ReadingPresetInfo>, UserDefinedPresetInfoList, (), (override));
    MOCK_METHOD(ReadingPresetInfo, CustomPresetInfo, (), (override));
    using InfoMap = std::unordered_map<int, ReadingPresetInfo>;
    MOCK_METHOD(InfoMap, PresetInfoMap, (), (override));
    MOCK_METHOD(bool, changePreset, (int), (override));
    MOCK_METHOD(bool, UpdatePreset, (int), (override));
    MOCK_METHOD(bool, SavePreset, (const std::string&), (override));
    MOCK_METHOD(bool, deletePreset, (int), (override));
    MOCK_METHOD(bool, RenamePreset, (int, const std::string&), (override));
    MOCK_METHOD(bool, ShowPreset, (int), (override));
    MOCK_METHOD(bool, HidePreset, (int), (override));
    MOCK_METHOD(std::shared_ptr<ReadingPreset>, ActivePreset, (), (override));
    MOCK_METHOD(std::shared_ptr<AaSettingsConfiguration>, AaSettings, (), (override));
    MOCK_METHOD(std::shared_ptr<presets::FontManager>, FontManager, (), (override));
    MOCK_METHOD(void, AddObserver, (const std::shared_ptr<ReadingPresetsObserver>&), (override));
    MOCK_METHOD(void, RemoveObserver, (const std::shared_ptr<ReadingPresetsObserver>&), (override));
    MOCK_METHOD(void, MigratePresets, (const std::string&), (override));
    MOCK_METHOD(void, JustificationAllowedByRenderer, (bool), (override));
    MOCK_METHOD(void, ColumnCountAllowedByRenderer, (bool), (override));
};

TEST(ReadingPresetsManagerInstanceTest, GetInstanceHandsOutWhatWasSet)
{
    EXPECT_EQ(ReadingPresetsManager::GetInstance(), nullptr);

    auto manager = std::make_shared<MockReadingPresetsManager>();
    SetReadingPresetsManagerInstance(manager);
    EXPECT_EQ(ReadingPresetsManager::GetInstance(), manager);
    EXPECT_CALL(*manager, ShowPreset(-4000)).WillOnce(::testing::Return(true));
    EXPECT_TRUE(ReadingPresetsManager::GetInstance()->ShowPreset(-4000));

    SetReadingPresetsManagerInstance(nullptr);
    EXPECT_EQ(ReadingPresetsManager::GetInstance(), nullptr);
    EXPECT_EQ(manager.use_count(), 1);
}

} // namespace
} // namespace presets
} // namespace psdk
