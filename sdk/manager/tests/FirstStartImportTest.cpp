#include "ManagerTestSupport.h"

#include "LegacyFolder.h"
#include "PresetRecords.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

// The earlier application's folder of a device with a guest and the users
// the test names, read by the first start of the presets manager.
class FirstStartImportTest : public ManagerTest {
protected:
    FirstStartImportTest() : legacy_(root_.path() + "/legacy-prefs/")
    {
        psdk::testing::SetLegacyPrefsFolder(legacy_.path());
        legacy_.Preset("a.json", R"({"presetInternalName":"standard"})");
        legacy_.Preset("b.json", R"({"presetInternalName":"theme1","presetDisplayName":"Blue","fontSizeIndex":6})");
        legacy_.Preset("c.json", R"({"presetInternalName":"theme2","presetDisplayName":"Green","isShown":false})");
        legacy_.ActivePreset("GUEST", "standard");
    }
    ~FirstStartImportTest() override { psdk::testing::SetLegacyPrefsFolder(""); }

    std::shared_ptr<ReadingPresetsManagerImpl> Start(const UserContext& user)
    {
        return std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(
            ReadingPresetsManager::CreateInstance(Contexts(true, user)));
    }

    std::string UserStore(const std::string& id) const { return root_.CachePath() + id + "psdk-presets.db"; }

    LegacyFolder legacy_;
};

// "id name TYPE visible" of every record with a name, from a closed file.
std::vector<std::string> NamedRecords(const std::string& path)
{
    std::vector<std::string> lines;
    for (const Row& row : StoreRows(path)) {
        if (std::get<1>(row) == kNameKey) {
            const int id = std::get<0>(row);
            lines.push_back(std::to_string(id) + " " + std::get<2>(row) + " " + StoreValue(path, id, kTypeKey) + " " +
                            StoreValue(path, id, kVisibleKey));
        }
    }
    return lines;
}

TEST_F(FirstStartImportTest, EveryUserWithoutAStoreGetsTheirPresets)
{
    legacy_.Household({"U1"});
    legacy_.ActivePreset("U1", "theme1");
    auto manager = Start({"U1", 1});

    // The current user's list, with their active choice made active.
    const std::vector<ReadingPresetInfo> user = manager->UserDefinedPresetInfoList();
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(manager->PresetInfo(1).name, "Blue");
    EXPECT_EQ(manager->PresetInfo(2).name, "Green");
    EXPECT_FALSE(manager->PresetInfo(2).visible);
    const int activeId = manager->ActivePresetId();
    const std::string activeName = manager->ActivePreset()->Name();
    ReadingPresetsManager::DeleteInstance();
    manager.reset();
    EXPECT_EQ(StoreValue(UserStore("U1"), 1, "FONT_SIZE"), "6");

    // The guest's store, made for them: built-in Standard and both themes.
    EXPECT_EQ(NamedRecords(GuestStore()),
              (std::vector<std::string>{"-1000 Standard 1 1", "1 Blue 3 1", "2 Green 3 0"}));
    EXPECT_EQ(StoreValue(GuestStore(), 0, kCustomKey), "19229");

    EXPECT_EQ(activeId, 1);
    EXPECT_EQ(activeName, "Blue");
}

TEST_F(FirstStartImportTest, AUserWithAStoreKeepsItAndARefusedIdGetsNone)
{
    legacy_.Household({"U1", "U2", "../U3"});
    {
        // U2 used the presets library before.
        const auto store = ReadingPresetsManagerImpl::OpenPresetsStoreForUser(MigrationUser("U2"));
        ASSERT_NE(store, nullptr);
        store->SetValue(7, kNameKey, std::string("Own"));
    }
    const std::vector<Row> u2Before = StoreRows(UserStore("U2"));
    const std::set<std::string> filesBefore = FilesBelow(root_.path());

    // The context manager silences the library's log when it is made.
    const auto contexts = Contexts(true, {"U1", 1});
    LibraryLog log;
    auto manager = ReadingPresetsManager::CreateInstance(contexts);
    const std::string printed = log.Take();
    ReadingPresetsManager::DeleteInstance();
    manager.reset();

    EXPECT_EQ(StoreRows(UserStore("U2")), u2Before);
    EXPECT_TRUE(Contains(printed, "Skipping the presets of user ../U3: the id cannot name a presets store"))
        << printed;
    // U1's store and the guest's, nothing for U2 or the refused id.
    std::set<std::string> made;
    for (const std::string& file : FilesBelow(root_.path())) {
        if (filesBefore.count(file) == 0) {
            made.insert(file);
        }
    }
    EXPECT_EQ(made, (std::set<std::string>{"var/local/wpp/U1psdk-presets.db", "var/local/wpp/psdk-presets.db"}));
    // The four built-in records and both themes.
    EXPECT_EQ(NamedRecords(UserStore("U1")).size(), 6u);
}

TEST_F(FirstStartImportTest, AStoreThatCannotBeOpenedSkipsOnlyItsUser)
{
    // A1 comes first in the import's order; a folder holds its store's
    // place, so the store cannot be opened.
    legacy_.Household({"A1", "U1", "U2"});
    std::filesystem::create_directories(UserStore("A1"));

    const auto contexts = Contexts(true, {"U1", 1});
    LibraryLog log;
    std::shared_ptr<ReadingPresetsManager> manager;
    ASSERT_NO_THROW(manager = ReadingPresetsManager::CreateInstance(contexts));
    const std::string printed = log.Take();
    ReadingPresetsManager::DeleteInstance();
    manager.reset();

    // Its import is held in memory only, and done again at the next start.
    EXPECT_TRUE(Contains(printed, "Table PSDKPresets of " + UserStore("A1") + " cannot be opened")) << printed;
    EXPECT_TRUE(std::filesystem::is_directory(UserStore("A1")));
    EXPECT_TRUE(std::filesystem::is_empty(UserStore("A1")));
    EXPECT_EQ(NamedRecords(UserStore("U1")).size(), 6u);
    // The users after it in the order, the guest and U2, still get theirs.
    for (const std::string& store : {GuestStore(), UserStore("U2")}) {
        SCOPED_TRACE(store);
        ASSERT_TRUE(std::filesystem::is_regular_file(store));
        EXPECT_EQ(NamedRecords(store), (std::vector<std::string>{"-1000 Standard 1 1", "1 Blue 3 1", "2 Green 3 0"}));
    }
}

TEST_F(FirstStartImportTest, GuestStartImportsTheGuestsActiveBuiltIn)
{
    auto manager = Start({"", 3});
    EXPECT_EQ(manager->ActivePresetId(), kStandardPresetId);
    EXPECT_EQ(manager->PresetInfo(1).name, "Blue");
    // A second start finds the store and imports nothing again.
    manager->StoreInUse()->SetValue(1, kNameKey, std::string("Renamed"));
    ReadingPresetsManager::DeleteInstance();
    manager = Start({"", 3});
    EXPECT_EQ(manager->PresetInfo(1).name, "Renamed");
    EXPECT_EQ(manager->UserDefinedPresetInfoList().size(), 2u);
}

// What a member opens on: the active preset's name and type and a few of
// its values.
std::string Opened(ReadingPresetsManager& manager)
{
    const std::shared_ptr<ReadingPreset> active = manager.ActivePreset();
    return active->Name() + " " + PresetTypeName(active->Type(), active->BuiltInType()) + " size " +
           std::to_string(active->FontSizeIndex()) + " crop " + ToggleStatusToString(active->CropMargins()) +
           " refresh " + ToggleStatusToString(active->PageRefresh()) + " glossa " +
           ToggleStatusToString(active->Glossa());
}

// "prev -> new modifier" of each themes record among `records`, with
// " snapshot" for a snapshot.
std::vector<std::string> ThemesRecords(const std::vector<pndk::metrics::Payload>& records)
{
    std::vector<std::string> described;
    for (const pndk::metrics::Payload& record : records) {
        if (record.getSchemaName() != "pagora_aa_settings_themes") {
            continue;
        }
        std::map<std::string, std::string> values(record.getStrings().begin(), record.getStrings().end());
        bool snapshot = false;
        for (const auto& value : record.getBools()) {
            snapshot = snapshot || (value.first == "is_snapshot" && value.second);
        }
        described.push_back(values["prev_value"] + " -> " + values["new_value"] + " " + values["modifier"] +
                            (snapshot ? " snapshot" : ""));
    }
    return described;
}

// A household of five migrated by whichever member starts first: every
// member then opens on their own active preset, with the values worked out
// for them, as if they had started first. The one who starts first has it
// activated as a reader's switch is, with its themes record.
TEST_F(FirstStartImportTest, EveryMemberOpensOnTheirOwnPresetWhoeverStartsFirst)
{
    // Standard with a size of its own, in place of the fixture's.
    legacy_.Preset("a.json", R"({"presetInternalName":"standard","fontSizeIndex":3})");
    legacy_.Preset("d.json", R"({"presetInternalName":"compact","fontSizeIndex":2})");
    legacy_.Preset("e.json", R"({"presetInternalName":"theme3","presetDisplayName":"My Evening","fontSizeIndex":5})");
    // A name of no known kind: its preset has no type.
    legacy_.Preset("f.json", R"({"presetInternalName":"sepia","presetDisplayName":"Sepia"})");
    legacy_.Put("household.json", R"({"members":[{"directedId":"U1","householdRole":"ADULT"},{"directedId":"U2"},
                                                 {"directedId":"K1","householdRole":"CHILD"},
                                                 {"directedId":"U3"}]})");
    legacy_.Put("language_layer.preferences", "isEnabled=false\nisEnabled_U2=true\n");
    // The guest: Standard with crop margins on, so a custom preset.
    LegacyFolder::Globals crop;
    crop.autocrop = true;
    legacy_.ReaderGlobals("GUEST", crop);
    // U1: its own theme, with page refresh on.
    LegacyFolder::Globals refresh;
    refresh.page_refresh = true;
    legacy_.ActivePreset("U1", "theme3");
    legacy_.ReaderGlobals("U1", refresh);
    // U2: Compact, made a custom preset by Glossa alone. K1 has no reader
    // files and takes the guest's.
    legacy_.ActivePreset("U2", "compact");
    legacy_.ReaderGlobals("U2", LegacyFolder::Globals());
    // U3: the untyped preset, which nobody can activate.
    legacy_.ActivePreset("U3", "sepia");
    legacy_.ReaderGlobals("U3", LegacyFolder::Globals());

    const UserContext members[] = {{"", 3}, {"U1", 1}, {"U2", 1}, {"K1", 2}, {"U3", 1}};
    const std::map<std::string, std::string> own = {
        {"", "Custom CUSTOM size 3 crop ON refresh OFF glossa OFF"},
        {"U1", "My Evening USER_DEFINED size 5 crop OFF refresh ON glossa OFF"},
        {"U2", "Custom CUSTOM size 2 crop OFF refresh OFF glossa ON"},
        {"K1", "Custom CUSTOM size 3 crop ON refresh OFF glossa OFF"},
        {"U3", "Standard STANDARD size 4 crop INVALID refresh INVALID glossa OFF"},
    };
    struct Case {
        const char* name;
        UserContext first;
        bool switched; // the others made current by a user switch, else each at a start of their own
        std::vector<std::string> themes; // the themes records of the first start
    };
    const Case cases[] = {
        {"the guest first, the others by a user switch", {"", 3}, true, {"STANDARD -> CUSTOM user"}},
        {"U1 first, the others by a user switch", {"U1", 1}, true, {"STANDARD -> USER_DEFINED user"}},
        {"the child first, the others each at a start of their own", {"K1", 2}, false, {"STANDARD -> CUSTOM user"}},
        {"U3 first, the others by a user switch", {"U3", 1}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        metrics_->Clear();

        std::shared_ptr<ReadingPresetsManagerImpl> manager = Start(c.first);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(Opened(*manager), own.at(c.first.direct_id)) << "started first";
        EXPECT_EQ(ThemesRecords(metrics_->Records()), c.themes) << "the first start's activation";
        for (const UserContext& member : members) {
            if (member.direct_id == c.first.direct_id) {
                continue;
            }
            SCOPED_TRACE("member '" + member.direct_id + "'");
            if (c.switched) {
                ASSERT_TRUE(ContextManager::GetInstance()->SetUserContext(member));
            } else {
                manager.reset();
                ReadingPresetsManager::DeleteInstance();
                ContextManager::DeleteInstance();
                manager = Start(member);
                ASSERT_NE(manager, nullptr);
            }
            EXPECT_EQ(Opened(*manager), own.at(member.direct_id));
        }
    }
}

} // namespace
} // namespace presets
} // namespace psdk
