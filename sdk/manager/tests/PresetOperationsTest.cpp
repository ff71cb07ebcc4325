// The menu's preset screens against a real store: save, activate, update,
// rename, show, hide and delete.

#include "PresetOperationsSupport.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "name prev -> new" of each metric record, with its string or int values.
std::vector<std::string> Described(const std::vector<pndk::metrics::Payload>& records)
{
    std::vector<std::string> described;
    for (const auto& record : records) {
        std::string prev;
        std::string next;
        for (const auto& value : record.getStrings()) {
            if (value.first == "prev_value") {
                prev = value.second;
            } else if (value.first == "new_value") {
                next = value.second;
            }
        }
        for (const auto& value : record.getInts()) {
            if (value.first == "prev_value") {
                prev = std::to_string(value.second);
            } else if (value.first == "new_value") {
                next = std::to_string(value.second);
            }
        }
        described.push_back(record.getSchemaName() + " " + prev + " -> " + next);
    }
    return described;
}

class ThrowingObserver : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override { throw std::runtime_error("list"); }
    void OnPresetInfoChanged(const std::vector<int>&) override { throw std::runtime_error("info"); }
    void OnAaSettingsChanged(const std::vector<AaSettingType>&) override { throw std::runtime_error("settings"); }
};

TEST_F(PresetOperationsTest, SaveTurnsTheCustomPresetIntoAnActiveUserDefinedOne)
{
    Open();
    ChangeFontSize();
    const int customId = manager_->ActivePreset()->Id();
    ASSERT_EQ(customId, manager_->CustomPresetInfo().id);
    ClearHeard();

    const long long before = NowNs();
    ASSERT_TRUE(manager_->SavePreset("Evening"));
    const long long after = NowNs();

    EXPECT_EQ(customId, manager_->ActivePreset()->Id());
    const std::vector<ReadingPresetInfo> list = manager_->PresetInfoList();
    EXPECT_EQ((std::vector<int>{customId, -2000, -1000, -3000, -4000}), InfoIds(list));
    EXPECT_EQ("Evening", list[0].name);
    EXPECT_EQ(PresetType::USER_DEFINED, list[0].type);
    EXPECT_TRUE(list[0].active);
    EXPECT_EQ(kNoPresetId, manager_->CustomPresetInfo().id);
    EXPECT_EQ("19229", Value(0, "CUSTOM"));
    const long long created = std::stoll(Value(customId, "CREATION_TIME"));
    EXPECT_LE(before, created);
    EXPECT_GE(after, created);
    EXPECT_EQ((std::vector<std::string>{"list"}), calls_->calls);
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_themes_saved 0 -> 1"}), Described(metrics_->Records()));

    // Names are compared byte for byte, among the user-defined presets only.
    ChangeFontSize();
    ClearHeard();
    LibraryLog log;
    EXPECT_FALSE(manager_->SavePreset("Evening"));
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "ReadingPresetsManager::SavePreset")) << printed;
    EXPECT_TRUE(Contains(printed, "Trying to save a user-defined preset with a name that already exists.")) << printed;
    EXPECT_TRUE(calls_->calls.empty());
    EXPECT_TRUE(metrics_->Records().empty());
    EXPECT_EQ(PresetType::CUSTOM, manager_->ActivePreset()->Type());
    EXPECT_TRUE(manager_->SavePreset("evening"));
    EXPECT_FALSE(manager_->SavePreset("Custom")) << "only a custom preset can be saved";
    EXPECT_EQ(2u, manager_->UserDefinedPresetInfoList().size());
}

TEST_F(PresetOperationsTest, SaveWhileABuiltInPresetIsActiveIsRefused)
{
    Open();
    LibraryLog log;
    EXPECT_FALSE(manager_->SavePreset("Evening"));
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "Trying to save a non user-defined preset.")) << printed;
    EXPECT_EQ(-1000, manager_->ActivePreset()->Id());
    EXPECT_TRUE(manager_->UserDefinedPresetInfoList().empty());
}

TEST_F(PresetOperationsTest, TheUserDefinedPresetLeftForABuiltInOneLivesOnAsItsFallback)
{
    Open();
    const int evening = SaveNew("Evening");
    const int night = SaveNew("Night");
    ASSERT_NE(evening, night);
    ASSERT_TRUE(manager_->changePreset(evening));
    ClearHeard();

    ASSERT_TRUE(manager_->changePreset(-3000));
    EXPECT_EQ(std::to_string(evening), Value(0, "LAST_USED_NON_BUILT_IN"));
    EXPECT_EQ("-3000", Value(0, "ACTIVE"));
    EXPECT_EQ((std::vector<std::string>{"info " + std::to_string(evening) + " -3000"}), calls_->PresetCalls());
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_themes USER_DEFINED -> LARGE"}),
              Described(metrics_->Records()));

    // Large still takes its shared settings from Evening's record.
    ASSERT_TRUE(manager_->deletePreset(evening));
    EXPECT_EQ("4", Value(evening, "TYPE"));
    const std::vector<int> listed = InfoIds(manager_->PresetInfoList());
    EXPECT_EQ((std::vector<int>{night, -2000, -1000, -3000, -4000}), listed);

    ASSERT_TRUE(manager_->changePreset(night));
    EXPECT_FALSE(HasRecord(evening));
    EXPECT_EQ("19229", Value(0, "LAST_USED_NON_BUILT_IN"));
    EXPECT_EQ(std::to_string(night), Value(0, "ACTIVE"));
}

TEST_F(PresetOperationsTest, DeletingTheActiveUserDefinedPresetKeepsItAsTheCustomPreset)
{
    Open();
    const int evening = SaveNew("Evening");
    const int other = SaveNew("Other");
    ASSERT_TRUE(manager_->changePreset(evening));
    ClearHeard();

    ASSERT_TRUE(manager_->deletePreset(evening));
    const ReadingPresetInfo custom = manager_->CustomPresetInfo();
    EXPECT_EQ(evening, custom.id);
    EXPECT_EQ("Custom", custom.name);
    EXPECT_EQ(PresetType::CUSTOM, custom.type);
    EXPECT_TRUE(custom.active);
    EXPECT_EQ(std::to_string(evening), Value(0, "CUSTOM"));
    EXPECT_EQ(std::to_string(evening), Value(0, "ACTIVE"));
    EXPECT_EQ((std::vector<int>{other}), InfoIds(manager_->UserDefinedPresetInfoList()));
    EXPECT_EQ((std::vector<std::string>{"list"}), calls_->calls);

    // A user-defined preset that is neither active nor a fallback goes.
    ASSERT_TRUE(manager_->deletePreset(other));
    EXPECT_FALSE(HasRecord(other));

    // Built-in and custom presets, and ids without record, are never
    // deleted here.
    ClearHeard();
    const std::vector<ReadingPresetInfo> before = manager_->PresetInfoList();
    const auto records = [this, evening] {
        return std::vector<pndk::db::RecordsById>{manager_->StoreInUse()->GetRecordsById(-1000),
                                                  manager_->StoreInUse()->GetRecordsById(evening)};
    };
    const auto stored = records();
    for (const int id : {-1000, evening, 4242}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(manager_->deletePreset(id));
    }
    EXPECT_EQ(stored, records());
    EXPECT_EQ(InfoIds(before), InfoIds(manager_->PresetInfoList()));
    EXPECT_TRUE(calls_->calls.empty());
}

TEST_F(PresetOperationsTest, UpdateStoresTheCustomValuesIntoAUserDefinedPreset)
{
    Open();
    const int evening = SaveNew("Evening");
    const std::string created = Value(evening, "CREATION_TIME");
    ASSERT_TRUE(manager_->changePreset(-2000));
    const int size = ChangeFontSize();
    const int customId = manager_->ActivePreset()->Id();
    ASSERT_NE(evening, customId);
    ClearHeard();

    ASSERT_TRUE(manager_->UpdatePreset(evening));
    EXPECT_FALSE(HasRecord(customId));
    EXPECT_EQ(std::to_string(size), Value(evening, "FONT_SIZE"));
    EXPECT_EQ(created, Value(evening, "CREATION_TIME"));
    EXPECT_EQ("Evening", Value(evening, "NAME"));
    EXPECT_EQ("3", Value(evening, "TYPE"));
    EXPECT_EQ(std::to_string(evening), Value(0, "ACTIVE"));
    EXPECT_EQ("19229", Value(0, "CUSTOM"));
    const auto active = manager_->ActivePreset();
    EXPECT_EQ(evening, active->Id());
    EXPECT_EQ(PresetType::USER_DEFINED, active->Type());
    EXPECT_EQ(size, active->FontSizeIndex());
    EXPECT_EQ(kNoPresetId, manager_->CustomPresetInfo().id);
    EXPECT_EQ((std::vector<std::string>{"list"}), calls_->calls);
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_themes CUSTOM -> USER_DEFINED"}),
              Described(metrics_->Records()));
}

TEST_F(PresetOperationsTest, UpdateRefusals)
{
    Open();
    const int evening = SaveNew("Evening");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int target;
        const char* message;
    };
    const std::vector<Case> cases{
        {"a built-in preset is active", [this] { ASSERT_TRUE(manager_->changePreset(-1000)); }, evening,
         "Trying to update from non custom preset"},
        {"the target is built-in", [this] { ChangeFontSize(); }, -1000, "Trying to update a non user-defined preset"},
        {"the target has no record", [] {}, 4242, "Trying to update a non user-defined preset"},
        {"record 0 names no custom preset", [this] { manager_->StoreInUse()->SetValue(0, "CUSTOM", kNoPresetId); },
         evening, "Custom preset Id is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const int active = manager_->ActivePreset()->Id();
        const auto evening_record = manager_->StoreInUse()->GetRecordsById(evening);
        ClearHeard();
        LibraryLog log;
        EXPECT_FALSE(manager_->UpdatePreset(c.target));
        const std::string printed = log.Take();
        EXPECT_TRUE(Contains(printed, "ReadingPresetsManager::UpdatePreset")) << printed;
        EXPECT_TRUE(Contains(printed, c.message)) << printed;
        EXPECT_EQ(active, manager_->ActivePreset()->Id());
        EXPECT_EQ(evening_record, manager_->StoreInUse()->GetRecordsById(evening));
        EXPECT_FALSE(manager_->StoreInUse()->InTransaction());
        EXPECT_TRUE(calls_->calls.empty());
        EXPECT_TRUE(metrics_->Records().empty());
    }
}

TEST_F(PresetOperationsTest, RenameAndVisibility)
{
    Open();
    const int evening = SaveNew("Evening");
    ClearHeard();

    struct Refusal {
        const char* name;
        std::function<bool()> call;
        const char* tag;
        const char* message;
    };
    const std::vector<Refusal> refusals{
        {"a taken name", [this] { return manager_->RenamePreset(-1000, "Evening"); },
         "ReadingPresetsManager::RenamePreset", "Trying to save a user-defined preset with a name that already exists."},
        {"its own name", [&] { return manager_->RenamePreset(evening, "Evening"); },
         "ReadingPresetsManager::RenamePreset", "Trying to save a user-defined preset with a name that already exists."},
        {"an unlisted id", [this] { return manager_->RenamePreset(4242, "Morning"); },
         "ReadingPresetsManager::RenamePreset", "Trying to update the name of a preset whose id doesn't exist"},
        {"hiding a hidden preset", [this] { return manager_->HidePreset(-4000); },
         "ReadingPresetsManagerImpl::SetPresetVisibility", "Trying to set visibility of a preset whose id doesn't exist"},
        {"showing a shown preset", [this] { return manager_->ShowPreset(-1000); },
         "ReadingPresetsManagerImpl::SetPresetVisibility", "Trying to set visibility of a preset whose id doesn't exist"},
        {"showing an unlisted id", [this] { return manager_->ShowPreset(4242); },
         "ReadingPresetsManagerImpl::SetPresetVisibility", "Trying to set visibility of a preset whose id doesn't exist"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        LibraryLog log;
        EXPECT_FALSE(refusal.call());
        const std::string printed = log.Take();
        EXPECT_TRUE(Contains(printed, refusal.tag)) << printed;
        EXPECT_TRUE(Contains(printed, refusal.message)) << printed;
    }
    EXPECT_TRUE(calls_->calls.empty());
    EXPECT_EQ("Evening", Value(evening, "NAME"));
    EXPECT_EQ("Standard", Value(-1000, "NAME"));

    // Any listed preset takes a new name and another visibility, the active
    // one through the live preset.
    ASSERT_TRUE(manager_->RenamePreset(-2000, "Tight"));
    ASSERT_TRUE(manager_->RenamePreset(evening, "Dusk"));
    ASSERT_TRUE(manager_->ShowPreset(-4000));
    ASSERT_TRUE(manager_->HidePreset(evening));
    EXPECT_EQ("Tight", manager_->PresetInfo(-2000).name);
    EXPECT_EQ("Dusk", manager_->ActivePreset()->Name());
    EXPECT_EQ("Dusk", manager_->PresetInfo(evening).name);
    EXPECT_TRUE(manager_->PresetInfo(-4000).visible);
    EXPECT_FALSE(manager_->PresetInfo(evening).visible);
    EXPECT_EQ("0", Value(evening, "VISIBLE"));
    const std::string id = std::to_string(evening);
    EXPECT_EQ((std::vector<std::string>{"info -2000", "info " + id, "info -4000", "info " + id}), calls_->calls);
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_themes_hidden_or_shown 0 -> 1",
                                        "pagora_aa_settings_themes_hidden_or_shown 1 -> 0"}),
              Described(metrics_->Records()));
}

TEST_F(PresetOperationsTest, ChangePresetOfAnUnknownIdAndOfTheActiveOne)
{
    Open();
    EXPECT_FALSE(manager_->changePreset(4242));
    EXPECT_FALSE(HasRecord(4242));
    EXPECT_EQ(-1000, manager_->ActivePreset()->Id());
    EXPECT_TRUE(calls_->calls.empty());
    EXPECT_TRUE(metrics_->Records().empty());

    LibraryLog log;
    EXPECT_TRUE(manager_->changePreset(-1000));
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "activate preset -1000, retval = true")) << printed;
    EXPECT_EQ((std::vector<std::string>{"info -1000 -1000"}), calls_->PresetCalls());
    EXPECT_EQ((std::vector<std::string>{"pagora_aa_settings_themes STANDARD -> STANDARD"}),
              Described(metrics_->Records()));
    EXPECT_EQ("-1000", Value(0, "ACTIVE"));
}

TEST_F(PresetOperationsTest, AThrowingObserverStopsNeitherTheActivationNorLaterNotifications)
{
    Open();
    manager_->RemoveObserver(calls_);
    manager_->AddObserver(std::make_shared<ThrowingObserver>());
    manager_->AddObserver(calls_);

    EXPECT_TRUE(manager_->changePreset(-3000));
    EXPECT_EQ("-3000", Value(0, "ACTIVE"));
    EXPECT_FALSE(manager_->StoreInUse()->InTransaction());
    EXPECT_EQ((std::vector<std::string>{"info -1000 -3000"}), calls_->PresetCalls());

    calls_->calls.clear();
    ChangeFontSize();
    EXPECT_FALSE(calls_->calls.empty());
    EXPECT_EQ("settings", calls_->calls.front().substr(0, 8));
}

TEST_F(PresetOperationsTest, WithoutPresetSupportTheStoreChangesButNobodyIsTold)
{
    // PDF books offer no presets.
    Open(true, {"", 3}, EinkDevice(), Book(6, 11, "en"));
    ASSERT_FALSE(manager_->AaSettings()->AaSettingSupported(AaSettingType::READING_PRESETS));
    const auto active = manager_->ActivePreset();
    ASSERT_TRUE(active->SetBrightness(active->Brightness() == 5 ? 6 : 5));
    const int customId = active->Id();
    ASSERT_EQ(PresetType::CUSTOM, active->Type());
    const std::vector<ReadingPresetInfo> before = manager_->PresetInfoList();
    ClearHeard();

    ASSERT_TRUE(manager_->SavePreset("Evening"));
    EXPECT_EQ("3", Value(customId, "TYPE"));
    ASSERT_TRUE(manager_->RenamePreset(customId, "Dusk"));
    EXPECT_EQ("Dusk", Value(customId, "NAME"));
    ASSERT_TRUE(manager_->ShowPreset(-4000));
    EXPECT_EQ("1", Value(-4000, "VISIBLE"));
    ASSERT_TRUE(manager_->changePreset(-2000));
    ASSERT_TRUE(manager_->deletePreset(customId));
    EXPECT_EQ("4", Value(customId, "TYPE"));
    EXPECT_TRUE(calls_->PresetCalls().empty());

    // The list is the one cached before, until something empties it.
    const std::vector<ReadingPresetInfo> after = manager_->PresetInfoList();
    ASSERT_EQ(InfoIds(before), InfoIds(after));
    EXPECT_EQ("Custom", after.front().name);
    EXPECT_EQ(PresetType::CUSTOM, after.front().type);
}

} // namespace
} // namespace presets
} // namespace psdk
