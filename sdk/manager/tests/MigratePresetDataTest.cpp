#include "UpdateTestSupport.h"

#include "update/ReadingPresetsUpdateHandler.h"

#include "psdk/presets/ReadingPresetsManager.h"

#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using core::VersionNumber;

const VersionNumber kUnrecorded;

// The earlier application's data with one user-defined preset, for the
// users `directIds` (a JSON array's text).
std::string MigrationData(const std::string& directIds)
{
    return R"({"preset_data": {"activePreset": "theme1", "contrast": 2,
                 "systemThemeVisibility": [{"presetInternalName": "compact", "isShown": false}],
                 "presets": [{"presetDisplayName": "Evening", "presetInternalName": "theme1",
                              "fontSizeIndex": 4, "marginIndex": 1, "lineSpacingIndex": 1,
                              "isShown": true}]},
              "meta_data": {"direct_ids": )" +
           directIds + "}}";
}

class MigratePresetDataTest : public UpdateTest {
protected:
    std::string DataFile() const { return work_ + "/sdk-migration-data.json"; }
    std::string UserStore(const std::string& id) const { return root_.CachePath() + id + "psdk-presets.db"; }

    // Every presets store file of the cache folder.
    std::set<std::string> PresetsStores() const
    {
        std::set<std::string> stores;
        if (Exists(root_.CachePath())) {
            for (const std::string& name : FilesBelow(root_.CachePath())) {
                if (name.find("psdk-presets.db") != std::string::npos) {
                    stores.insert(name);
                }
            }
        }
        return stores;
    }

    ReadingPresetsUpdateHandler handler_;
};

TEST_F(MigratePresetDataTest, ImportsForTheFirstUserAndCopiesToTheOthers)
{
    WriteFile(DataFile(), MigrationData(R"(["a", "b", "c"])"));

    EXPECT_TRUE(handler_.MigratePresetData(3, kUnrecorded));

    const std::set<std::string> stores = PresetsStores();
    for (const std::string id : {"a", "b", "c"}) {
        EXPECT_EQ(1u, stores.count(id + "psdk-presets.db")) << id;
    }
    // The import of the first user: the earlier application's preset is
    // the active one, and the built-in it hid stays hidden.
    const std::string active = StoreValue(UserStore("a"), 0, "ACTIVE");
    ASSERT_NE("<absent>", active);
    EXPECT_EQ("Evening", StoreValue(UserStore("a"), std::stoi(active), "NAME"));
    EXPECT_EQ("3", StoreValue(UserStore("a"), std::stoi(active), "TYPE"));
    EXPECT_EQ("4", StoreValue(UserStore("a"), std::stoi(active), "FONT_SIZE"));
    EXPECT_EQ("0", StoreValue(UserStore("a"), -2000, "VISIBLE"));
    const std::string first = FileBytes(UserStore("a"));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, FileBytes(UserStore("b")));
    EXPECT_EQ(first, FileBytes(UserStore("c")));
    EXPECT_EQ(nullptr, ReadingPresetsManager::GetInstance());
    const std::shared_ptr<ContextManager> contexts = ContextManager::GetInstance();
    ASSERT_NE(nullptr, contexts);
    EXPECT_EQ("a", contexts->UserContext().direct_id);
    EXPECT_EQ(1, contexts->UserContext().user_type);
    EXPECT_EQ(3, contexts->DeviceContext().device_type);
}

TEST_F(MigratePresetDataTest, AUserWithAPresetsStoreKeepsIt)
{
    WriteFile(DataFile(), MigrationData(R"(["a", "b", "c"])"));
    std::filesystem::create_directories(root_.CachePath());
    WriteFile(UserStore("b"), "b's own presets");
    // A context manager that exists already takes the users' contexts in
    // turn; made first, it leaves the log threshold to the capture.
    Contexts(true);

    LibraryLog log;
    EXPECT_TRUE(handler_.MigratePresetData(3, kUnrecorded));
    const std::string lines = log.Take();

    EXPECT_EQ("b's own presets", FileBytes(UserStore("b")));
    EXPECT_EQ(FileBytes(UserStore("a")), FileBytes(UserStore("c")));
    EXPECT_TRUE(Contains(lines, "Presets database exists already @ " + UserStore("b") + ". Keeping it")) << lines;
}

TEST_F(MigratePresetDataTest, AFaultyDocumentTouchesNoStore)
{
    struct Case {
        std::string text;
        bool logged; // "Cannot parse direct_ids. Migration failed."
    };
    const Case cases[] = {
        {MigrationData(R"(["a", 5])"), true},
        {MigrationData(R"(["a", "../b"])"), true},
        {MigrationData(R"(["a", ""])"), true},
        {MigrationData(R"([null])"), true},
        {MigrationData("[]"), false},
        {MigrationData(R"("a")"), false},
        {R"({"preset_data": {}, "meta_data": []})", false},
        {R"({"preset_data": {}})", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(DataFile(), c.text);
        LibraryLog log;
        EXPECT_FALSE(handler_.MigratePresetData(3, kUnrecorded));
        const std::string lines = log.Take();
        EXPECT_EQ(c.logged, Contains(lines, "Cannot parse direct_ids. Migration failed.")) << lines;
        EXPECT_TRUE(PresetsStores().empty());
        EXPECT_EQ(nullptr, ContextManager::GetInstance());
    }
}

TEST_F(MigratePresetDataTest, AMissingDataFileIsLogged)
{
    std::filesystem::create_directories(DataFile()); // a folder of that name is no data file either
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "nothing");
        if (!folder) {
            std::filesystem::remove(DataFile());
        }
        LibraryLog log;
        EXPECT_FALSE(handler_.MigratePresetData(3, kUnrecorded));
        const std::string lines = log.Take();
        EXPECT_TRUE(Contains(lines, "Could not locate migration data at sdk-migration-data.json. Skipping migration"))
            << lines;
    }
    EXPECT_TRUE(PresetsStores().empty());
}

TEST_F(MigratePresetDataTest, OnlyTheEinkDeviceAfterAnUnrecordedVersionImports)
{
    WriteFile(DataFile(), MigrationData(R"(["a"])"));
    EXPECT_FALSE(handler_.MigratePresetData(4, kUnrecorded));
    EXPECT_FALSE(handler_.MigratePresetData(3, VersionNumber(2019, 9, 0, 0)));
    // Nor does the update step run it.
    EXPECT_FALSE(handler_.HandleUpdate(3, kUnrecorded, VersionNumber(2019, 10, 30, 1)));
    EXPECT_TRUE(PresetsStores().empty());
}

} // namespace
} // namespace presets
} // namespace psdk
