// The manager following the contexts and the renderer: its flags, a user
// switch, a reset and a book change.

#include "PresetOperationsSupport.h"

#include "AaSettingsConfigurationImpl.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using PresetEventsTest = PresetOperationsTest;

// FilesBelow without the journals of stores written behind, which come
// and go with their worker.
std::set<std::string> StoreFiles(const std::string& folder)
{
    std::set<std::string> files;
    for (const std::string& name : FilesBelow(folder)) {
        const std::string journal = "-journal";
        if (name.size() < journal.size() || name.compare(name.size() - journal.size(), journal.size(), journal) != 0) {
            files.insert(name);
        }
    }
    return files;
}

AaSettingsConfigurationImpl& RuleBookOf(ReadingPresetsManagerImpl& manager)
{
    return dynamic_cast<AaSettingsConfigurationImpl&>(*manager.AaSettings());
}

TEST_F(PresetEventsTest, ColumnCountFlagIsKeptOnlyWhileAColumnSettingIsShown)
{
    // Single-column books on e-paper: neither column setting is offered.
    Open();
    AaSettingsConfigurationImpl& eink = RuleBookOf(*manager_);
    ASSERT_FALSE(eink.AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    ASSERT_FALSE(eink.AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS));
    manager_->ColumnCountAllowedByRenderer(false);
    EXPECT_TRUE(eink.ColumnCountAllowed());
    EXPECT_TRUE(calls_->calls.empty());
    TearDown();

    // A wide landscape view of a book offers two columns.
    Open(true, {"", 3}, IosDevice(), EnglishBook(), View(1680, 1264, 3));
    AaSettingsConfigurationImpl& wide = RuleBookOf(*manager_);
    ASSERT_TRUE(wide.AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    ASSERT_TRUE(wide.ColumnCountAllowed());
    manager_->ColumnCountAllowedByRenderer(false);
    EXPECT_FALSE(wide.ColumnCountAllowed());
    EXPECT_EQ((std::vector<std::string>{"settings 6"}), calls_->calls);
    manager_->ColumnCountAllowedByRenderer(false);
    EXPECT_EQ(1u, calls_->calls.size());
}

TEST_F(PresetEventsTest, JustificationFlagFollowsTheWholeRule)
{
    Open();
    AaSettingsConfigurationImpl& rules = RuleBookOf(*manager_);
    ASSERT_TRUE(rules.AaSettingEnabled(AaSettingType::JUSTIFICATION_MODE, manager_->ActivePreset()));
    manager_->JustificationAllowedByRenderer(true);
    EXPECT_TRUE(calls_->calls.empty());

    manager_->JustificationAllowedByRenderer(false);
    EXPECT_FALSE(rules.AaSettingEnabled(AaSettingType::JUSTIFICATION_MODE, manager_->ActivePreset()));
    EXPECT_EQ((std::vector<std::string>{"settings 9"}), calls_->calls);
}

TEST_F(PresetEventsTest, AUserSwitchShowsEachUserOnlyTheirOwnPresets)
{
    Open(true, {"alice", 1});
    const int evening = SaveNew("Evening");
    const int size = manager_->ActivePreset()->FontSizeIndex();
    const std::string bobStore = root_.CachePath() + "bobpsdk-presets.db";
    ASSERT_FALSE(std::filesystem::exists(bobStore));
    ClearHeard();

    ASSERT_TRUE(contexts_->SetUserContext({"bob", 1}));
    EXPECT_TRUE(std::filesystem::exists(bobStore));
    EXPECT_EQ(bobStore, manager_->StoreInUse()->GetDatabasePath());
    EXPECT_EQ(-1000, manager_->ActivePreset()->Id());
    EXPECT_EQ(PresetType::BUILT_IN, manager_->ActivePreset()->Type());
    EXPECT_EQ("-1000", Value(0, "ACTIVE"));
    EXPECT_EQ((std::vector<int>{-2000, -1000, -3000, -4000}), InfoIds(manager_->PresetInfoList()));
    EXPECT_TRUE(manager_->PresetInfo(-1000).active);
    EXPECT_EQ((std::vector<std::string>{"info -1000 -1000"}), calls_->PresetCalls());

    ASSERT_TRUE(contexts_->SetUserContext({"alice", 1}));
    const auto active = manager_->ActivePreset();
    EXPECT_EQ(evening, active->Id());
    EXPECT_EQ(PresetType::USER_DEFINED, active->Type());
    EXPECT_EQ("Evening", active->Name());
    EXPECT_EQ(size, active->FontSizeIndex());
    const std::vector<ReadingPresetInfo> list = manager_->PresetInfoList();
    EXPECT_EQ((std::vector<int>{evening, -2000, -1000, -3000, -4000}), InfoIds(list));
    EXPECT_TRUE(list.front().active);
}

TEST_F(PresetEventsTest, WithoutThemesEachUserKeepsTheirOneCustomPreset)
{
    Open(false, {"alice", 1});
    const auto active = manager_->ActivePreset();
    const int first = active->FontSizeIndex();
    const int size = ChangeFontSize();

    ASSERT_TRUE(contexts_->SetUserContext({"bob", 1}));
    EXPECT_EQ(root_.CachePath() + "bobpsdk-presets.db", manager_->StoreInUse()->GetDatabasePath());
    EXPECT_EQ(PresetType::CUSTOM, active->Type());
    EXPECT_EQ(BuiltInType::DEFAULT, active->BuiltInType());
    EXPECT_EQ(first, active->FontSizeIndex());
    EXPECT_EQ("2", Value(active->Id(), "TYPE"));

    ASSERT_TRUE(contexts_->SetUserContext({"alice", 1}));
    EXPECT_EQ(PresetType::CUSTOM, active->Type());
    EXPECT_EQ(size, active->FontSizeIndex());
}

TEST_F(PresetEventsTest, ARefusedUserIdLeavesNoStoreUntilTheNextValidUser)
{
    Open(true, {"alice", 1});
    SaveNew("Evening");
    const std::set<std::string> before = StoreFiles(root_.path());

    EXPECT_THROW(contexts_->SetUserContext({"../x", 1}), std::runtime_error);
    EXPECT_EQ(before, StoreFiles(root_.path()));
    EXPECT_EQ(nullptr, manager_->StoreInUse());
    EXPECT_FALSE(manager_->changePreset(-2000));
    EXPECT_FALSE(manager_->SavePreset("Night"));
    EXPECT_FALSE(manager_->ShowPreset(-4000));
    EXPECT_EQ(kNoPresetId, manager_->ActivePresetId());
    EXPECT_EQ(kNoPresetId, manager_->CustomPresetInfo().id);
    EXPECT_TRUE(manager_->PresetInfoList().empty()) << "the last user's presets stay unlisted";
    EXPECT_FALSE(manager_->ActivePreset()->SetFontSizeIndex(1));

    // A later switch to a valid user opens that user's store, and changes
    // work again at once.
    ASSERT_TRUE(contexts_->SetUserContext({"bob", 1}));
    const std::string bobStore = root_.CachePath() + "bobpsdk-presets.db";
    ASSERT_NE(nullptr, manager_->StoreInUse());
    EXPECT_EQ(bobStore, manager_->StoreInUse()->GetDatabasePath());
    EXPECT_EQ(-1000, manager_->ActivePreset()->Id());
    const int size = ChangeFontSize();
    EXPECT_EQ(std::to_string(size), Value(manager_->ActivePreset()->Id(), "FONT_SIZE"));
    // The refused id made no file: bob's store is the only new one.
    std::set<std::string> expected = before;
    expected.insert("var/local/wpp/bobpsdk-presets.db");
    EXPECT_EQ(expected, StoreFiles(root_.path()));
}

TEST_F(PresetEventsTest, AResetWithThemesBringsBackTheFirstState)
{
    Open();
    const int evening = SaveNew("Evening");
    ASSERT_TRUE(manager_->changePreset(-3000));
    ASSERT_TRUE(manager_->ShowPreset(-4000));
    ASSERT_TRUE(manager_->HidePreset(-2000));
    ASSERT_TRUE(manager_->RenamePreset(-1000, "Mine"));
    ChangeFontSize();
    const int customId = manager_->ActivePreset()->Id();
    ASSERT_EQ(std::to_string(evening), Value(0, "LAST_USED_NON_BUILT_IN"));
    ClearHeard();

    contexts_->ResetToDefaults();

    const std::vector<ReadingPresetInfo> list = manager_->PresetInfoList();
    ASSERT_EQ((std::vector<int>{-2000, -1000, -3000, -4000}), InfoIds(list));
    for (const ReadingPresetInfo& info : list) {
        SCOPED_TRACE(info.id);
        EXPECT_EQ(info.id != -4000, info.visible);
        EXPECT_EQ(info.id == -1000, info.active);
    }
    EXPECT_EQ(kNoPresetId, manager_->CustomPresetInfo().id);
    EXPECT_TRUE(manager_->UserDefinedPresetInfoList().empty());
    EXPECT_EQ(-1000, manager_->ActivePreset()->Id());
    EXPECT_EQ((std::set<int>{0, -1000, -2000, -3000, -4000}), manager_->StoreInUse()->Ids());
    EXPECT_FALSE(HasRecord(customId));
    EXPECT_EQ("-1000", Value(0, "ACTIVE"));
    EXPECT_EQ("19229", Value(0, "CUSTOM"));
    EXPECT_EQ("19229", Value(0, "LAST_USED_NON_BUILT_IN"));

    // The reset leaves no book: its book change sends no snapshot.
    for (const std::string& name : metrics_->Names()) {
        EXPECT_NE("pagora_aa_settings_themes", name);
        EXPECT_NE("pagora_aa_settings_num_sideloaded_fonts", name);
    }
}

TEST_F(PresetEventsTest, AResetFollowsTheStoreAlsoWhenTheListWasLeftStale)
{
    // PDF books offer no presets: the operations below change the store but
    // leave the list as it was cached before them.
    Open(true, {"", 3}, EinkDevice(), Book(6, 11, "en"));
    ASSERT_FALSE(manager_->AaSettings()->AaSettingSupported(AaSettingType::READING_PRESETS));
    const auto active = manager_->ActivePreset();
    ASSERT_TRUE(active->SetBrightness(active->Brightness() == 5 ? 6 : 5));
    const int evening = active->Id();
    ASSERT_TRUE(manager_->SavePreset("Evening"));
    ASSERT_TRUE(manager_->ShowPreset(-4000));
    ASSERT_TRUE(manager_->HidePreset(-2000));
    const std::vector<ReadingPresetInfo> stale = manager_->PresetInfoList();
    ASSERT_EQ(evening, stale.front().id);
    ASSERT_EQ(PresetType::CUSTOM, stale.front().type) << "the list must be the one cached before the changes";

    contexts_->ResetToDefaults();

    // Low Vision hidden again and Compact shown again, though the stale
    // list had each already so; the saved preset gone.
    EXPECT_EQ("0", Value(-4000, "VISIBLE"));
    EXPECT_EQ("1", Value(-2000, "VISIBLE"));
    EXPECT_EQ((std::set<int>{0, -1000, -2000, -3000, -4000}), manager_->StoreInUse()->Ids());
    EXPECT_EQ("-1000", Value(0, "ACTIVE"));
    EXPECT_EQ(-1000, active->Id());
}

TEST_F(PresetEventsTest, AResetWithoutThemesEmptiesTheOneCustomPreset)
{
    Open(false);
    const auto active = manager_->ActivePreset();
    const int first = active->FontSizeIndex();
    const int customId = active->Id();
    ChangeFontSize();
    ASSERT_NE(first, active->FontSizeIndex());
    ClearHeard();

    contexts_->ResetToDefaults();
    EXPECT_EQ(customId, active->Id());
    EXPECT_EQ(PresetType::CUSTOM, active->Type());
    EXPECT_EQ(BuiltInType::DEFAULT, active->BuiltInType());
    EXPECT_EQ("<absent>", Value(customId, "FONT_SIZE"));
    EXPECT_EQ((std::vector<std::string>{}), calls_->PresetCalls());
    // The reset left no book; the next one shows the default again.
    contexts_->SetBookContext(EnglishBook());
    EXPECT_EQ(first, active->FontSizeIndex());
}

TEST_F(PresetEventsTest, ABookChangeSendsTheThemesSnapshotOnlyForAValidBook)
{
    Open();
    contexts_->ResetToDefaults();
    ASSERT_FALSE(contexts_->IsBookContextValid());
    metrics_->Clear();
    contexts_->SetBookContext(BookContext{});
    EXPECT_TRUE(metrics_->Records().empty());

    contexts_->SetBookContext(EnglishBook());
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_themes", "pagora_aa_settings_num_sideloaded_fonts"}),
              metrics_->Names());
}

TEST_F(PresetEventsTest, DeviceAndViewChangesReAimTheRuleBook)
{
    Open(true, {"", 3}, IosDevice(), EnglishBook(), PortraitView());
    AaSettingsConfigurationImpl& rules = RuleBookOf(*manager_);
    ASSERT_FALSE(rules.AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));

    contexts_->SetViewContext(View(1680, 1264, 3));
    EXPECT_TRUE(rules.AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    EXPECT_EQ((std::vector<std::string>{"settings 5 6 7 13"}), calls_->calls);

    TearDown();

    // The font sizes on e-paper depend on the screen's density; the preset
    // is not told.
    Open();
    AaSettingsConfigurationImpl& eink = RuleBookOf(*manager_);
    const std::vector<float> sharp = eink.FontSizeRamp();
    contexts_->SetDeviceContext(EinkDevice(160));
    EXPECT_NE(sharp, eink.FontSizeRamp());
    EXPECT_TRUE(calls_->calls.empty());
}

} // namespace
} // namespace presets
} // namespace psdk
