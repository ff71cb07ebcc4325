#include "ManagerTestSupport.h"

#include "LegacyFolder.h"
#include "PresetRecords.h"
#include "StoreFileTestSupport.h"
#include "StoreTransaction.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

// Full storage as SQLite sees it: a connection opened, while this is set,
// to a file whose name holds it cannot grow that file by a page.
std::string refused_name;
std::atomic<bool> refusing{false};

int RefuseGrowth(sqlite3* database, char**, const sqlite3_api_routines*)
{
    const char* path = sqlite3_db_filename(database, "main");
    if (refusing && path != nullptr && std::string(path).find(refused_name) != std::string::npos) {
        sqlite3_exec(database, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    }
    return SQLITE_OK;
}

class FullStorageStartTest : public ManagerTest {
protected:
    FullStorageStartTest() : legacy_(root_.path() + "/legacy-prefs/")
    {
        psdk::testing::SetLegacyPrefsFolder(legacy_.path());
        legacy_.Preset("b.json", R"({"presetInternalName":"theme1","presetDisplayName":"Blue","fontSizeIndex":6})");
        legacy_.Preset("c.json", R"({"presetInternalName":"theme2","presetDisplayName":"Green","isShown":false})");
        legacy_.ActivePreset("GUEST", "standard");
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RefuseGrowth));
    }
    ~FullStorageStartTest() override
    {
        refusing = false;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&RefuseGrowth));
        psdk::testing::SetLegacyPrefsFolder("");
    }

    std::string UserStore(const std::string& id) const { return root_.CachePath() + id + "psdk-presets.db"; }

    LegacyFolder legacy_;
};

// "id name" of every preset the manager lists, sorted.
std::vector<std::string> Listed(ReadingPresetsManagerImpl& manager)
{
    std::vector<std::string> lines;
    for (const ReadingPresetInfo& info : manager.BuiltInPresetInfoList()) {
        lines.push_back(std::to_string(info.id) + " " + info.name);
    }
    for (const ReadingPresetInfo& info : manager.UserDefinedPresetInfoList()) {
        lines.push_back(std::to_string(info.id) + " " + info.name);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Storage with no room, met by a first start, a new user's first store and a
// damaged page found on a write: the library starts or goes on with what it
// holds, nothing the reader had is lost, and once room returns the file
// holds it all.
TEST_F(FullStorageStartTest, NothingIsLostAndTheFileGetsItOnceRoomReturns)
{
    enum class Meets { FirstStart, NewUser, DamagedPageOnWrite };
    struct Case {
        const char* name;
        Meets meets;
    };
    const Case cases[] = {{"a first start", Meets::FirstStart},
                          {"a new user's first store", Meets::NewUser},
                          {"a damaged page met on a write", Meets::DamagedPageOnWrite}};
    legacy_.Household({"U2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        std::string store = GuestStore();
        refused_name = "psdk-presets.db";
        std::shared_ptr<ReadingPresetsManagerImpl> manager;
        ino_t damaged = 0;
        if (c.meets == Meets::FirstStart) {
            refusing = true;
            manager = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(
                ReadingPresetsManager::CreateInstance(Contexts(true)));
        } else if (c.meets == Meets::NewUser) {
            manager = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(
                ReadingPresetsManager::CreateInstance(Contexts(true)));
            store = UserStore("U2");
            std::filesystem::remove(store);
            refused_name = "U2psdk-presets.db";
            refusing = true;
            ASSERT_TRUE(ContextManager::GetInstance()->SetUserContext({"U2", 1}));
            ASSERT_NO_THROW(ReadingPresetsManager::CreateInstance(ContextManager::GetInstance()));
        } else {
            ReadingPresetsManager::CreateInstance(Contexts(true));
            ReadingPresetsManager::DeleteInstance();
            ContextManager::DeleteInstance();
            {
                // The primary key's index, which opening never reads.
                std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(2 * 4096);
                file.write(std::string(4096, '\x5a').data(), 4096);
            }
            damaged = core::InodeOf(store);
            manager = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(
                ReadingPresetsManager::CreateInstance(Contexts(true)));
            // No room for a fresh store beside it.
            refusing = true;
            manager->SetActivePresetId(2);
            // A change made as one is refused while the image waits, and
            // returns once the worker has tried everything before it.
            const auto held = manager->StoreInUse();
            EXPECT_ANY_THROW(ChangeAsOne(*held, [&held] { held->SetValue(0, "MARKER", 1); }));
            // Nothing moved and no half-made file left: the damaged file is
            // still the store.
            EXPECT_EQ(core::InodeOf(store), damaged);
            EXPECT_TRUE(core::NamesBeside(store, ".damaged-").empty());
            EXPECT_TRUE(core::NamesBeside(store, ".fresh-").empty());
        }
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(Listed(*manager), (std::vector<std::string>{"-1000 Standard", "-2000 Compact", "-3000 Large",
                                                              "-4000 Low Vision", "1 Blue", "2 Green"}));

        refusing = false;
        manager->SetActivePresetId(2);
        const std::vector<std::string> listed = Listed(*manager);
        manager.reset();
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();

        EXPECT_EQ(StoreValue(store, 2, kNameKey), "Green");
        EXPECT_EQ(StoreValue(store, 1, kNameKey), "Blue");
        EXPECT_EQ(StoreValue(store, 0, "ACTIVE"), "2");
        EXPECT_EQ(StoreValue(store, 0, kMigrationPendingKey), "<absent>");
        if (c.meets == Meets::DamagedPageOnWrite) {
            EXPECT_NE(core::InodeOf(store), damaged);
            EXPECT_EQ(core::NamesBeside(store, ".damaged-").size(), 1u);
        }
        // The next start reads it all from the file, with nothing to import.
        const auto again = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(ReadingPresetsManager::CreateInstance(
            Contexts(true, c.meets == Meets::NewUser ? UserContext{"U2", 1} : UserContext{"", 3})));
        EXPECT_EQ(Listed(*again), listed);
    }
}

} // namespace
} // namespace presets
} // namespace psdk
