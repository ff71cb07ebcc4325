// The road of the settings menu: first start, one change, restart.

#include "ManagerTestSupport.h"

#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

class PresetsMainRoadTest : public ManagerTest {};

TEST_F(PresetsMainRoadTest, AChangeBeforeARestartIsThereAfterIt)
{
    const auto contexts = Contexts(true);
    auto manager = ReadingPresetsManager::CreateInstance(contexts);
    std::vector<int> ids;
    for (const ReadingPresetInfo& info : manager->PresetInfoList()) {
        ids.push_back(info.id);
    }
    EXPECT_EQ((std::vector<int>{-2000, -1000, -3000, -4000}), ids);
    auto active = manager->ActivePreset();
    ASSERT_EQ(-1000, active->Id());

    const int before = active->FontSizeIndex();
    const int changed = before == 4 ? 3 : 4;
    ASSERT_TRUE(active->SetFontSizeIndex(changed));
    const int customId = active->Id();
    EXPECT_NE(-1000, customId);
    EXPECT_EQ(PresetType::CUSTOM, active->Type());
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_font_sizing", "pagora_aa_settings_themes"}),
              metrics_->Names());

    active.reset();
    manager.reset();
    ReadingPresetsManager::DeleteInstance();
    ASSERT_EQ(nullptr, ReadingPresetsManager::GetInstance());

    manager = ReadingPresetsManager::CreateInstance(contexts);
    const ReadingPresetInfo first = manager->PresetInfoList().front();
    EXPECT_EQ(customId, first.id);
    EXPECT_EQ("Custom", first.name);
    EXPECT_EQ(PresetType::CUSTOM, first.type);
    EXPECT_TRUE(first.active);
    EXPECT_EQ(customId, manager->CustomPresetInfo().id);
    EXPECT_EQ(changed, manager->ActivePreset()->FontSizeIndex());

    manager.reset();
    ReadingPresetsManager::DeleteInstance();
    EXPECT_EQ(std::to_string(changed), StoreValue(GuestStore(), customId, "FONT_SIZE"));
    EXPECT_EQ(std::to_string(customId), StoreValue(GuestStore(), 0, "ACTIVE"));
}

} // namespace
} // namespace presets
} // namespace psdk
