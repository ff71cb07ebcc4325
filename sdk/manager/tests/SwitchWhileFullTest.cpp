// Changes the library accepted while the storage was full, then a user
// switch (or a reset), then room: nothing accepted is dropped while the
// process lives. The left user's store stays open with what it accepted and
// reaches its file by itself once room returns, when another store writes
// again, or at the close; a switch back shows it as it was left. Full
// storage is SQLite's file layer refusing to make the presets files longer
// (FailingReadVfs).

#include "ManagerTestSupport.h"

#include "Eventually.h"
#include "FailingReadVfs.h"
#include "LegacyFolder.h"
#include "PresetRecords.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace psdk {
namespace presets {
namespace {

constexpr int kNever = 1 << 30;

// "id name", " hidden" and " active" where they apply, of each listed preset.
std::vector<std::string> Listed(ReadingPresetsManagerImpl& manager)
{
    manager.ClearPresetInfoCache();
    std::vector<std::string> lines;
    for (const ReadingPresetInfo& info : manager.PresetInfoList()) {
        lines.push_back(std::to_string(info.id) + " " + info.name + (info.visible ? "" : " hidden") +
                        (info.active ? " active" : ""));
    }
    return lines;
}

int IdNamed(ReadingPresetsManagerImpl& manager, const std::string& name)
{
    for (const ReadingPresetInfo& info : manager.PresetInfoList()) {
        if (info.name == name) {
            return info.id;
        }
    }
    return kNoPresetId;
}

class SwitchWhileFullTest : public ManagerTest {
protected:
    SwitchWhileFullTest() : legacy_(root_.path() + "/legacy-prefs/")
    {
        psdk::testing::SetLegacyPrefsFolder(legacy_.path());
    }
    ~SwitchWhileFullTest() override { psdk::testing::SetLegacyPrefsFolder(""); }

    std::shared_ptr<ReadingPresetsManagerImpl> Start(const UserContext& user = {"", 3})
    {
        contexts_ = Contexts(true, user);
        return std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(ReadingPresetsManager::CreateInstance(contexts_));
    }

    void Stop()
    {
        contexts_.reset();
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
    }

    std::string UserStore(const std::string& id) const { return root_.CachePath() + id + "psdk-presets.db"; }

    // A new start's list, from the files alone.
    std::vector<std::string> ListedAtStart(const UserContext& user)
    {
        std::vector<std::string> lines = Listed(*Start(user));
        Stop();
        return lines;
    }

    LegacyFolder legacy_;
    std::shared_ptr<ContextManager> contexts_;
};

TEST_F(SwitchWhileFullTest, ChangesAcceptedWhileFullOutliveAUserSwitch)
{
    struct Case {
        const char* name;
        bool full_from_start; // else the guest's file holds her presets first
    };
    const Case cases[] = {{"the file held the reader's presets", false}, {"full since the first start", true}};
    legacy_.Preset("b.json", R"({"presetInternalName":"theme1","presetDisplayName":"Blue","fontSizeIndex":6})");
    legacy_.ActivePreset("GUEST", "standard");
    legacy_.Household({"U2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        std::filesystem::remove_all(root_.CachePath());
        std::filesystem::create_directories(root_.CachePath());
        FailingReadVfs vfs("psdk-presets.db", FailingReadVfs::Failure::IoError, 1, kNever);
        std::vector<std::string> guest;
        std::vector<std::string> member;
        {
            if (!c.full_from_start) {
                // With room: the first start, then the reader's own preset.
                auto manager = Start();
                ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(3));
                ASSERT_TRUE(manager->SavePreset("Evening"));
                Stop();
            }
            vfs.SetFull(c.full_from_start);
            auto manager = Start();
            ASSERT_NE(manager, nullptr);
            vfs.SetFull(true);
            const int blue = IdNamed(*manager, "Blue");
            ASSERT_NE(blue, kNoPresetId);
            // Each accepted while the file takes nothing.
            EXPECT_TRUE(manager->RenamePreset(blue, "Morning"));
            EXPECT_TRUE(manager->HidePreset(-3000));
            EXPECT_TRUE(manager->ActivePreset()->SetFontSizeIndex(2));
            EXPECT_TRUE(manager->SavePreset("Saved while full"));
            guest = Listed(*manager);

            LibraryLog log;
            ASSERT_TRUE(contexts_->SetUserContext({"U2", 1}));
            member = Listed(*manager);
            EXPECT_EQ(member.size(), 5u) << ::testing::PrintToString(member) << " (Blue and the four built-in ones)";
            // Back and forth while still full: the guest's store as she left it.
            ASSERT_TRUE(contexts_->SetUserContext({"", 3}));
            EXPECT_EQ(Listed(*manager), guest) << "the guest's accepted changes are not shown after a switch back";
            ASSERT_TRUE(contexts_->SetUserContext({"U2", 1}));
            EXPECT_EQ(Listed(*manager), member);
            const std::string said = log.Take();
            EXPECT_FALSE(Contains(said, "are lost")) << said;

            // Room again: the member's next change is written, and the
            // guest's store, left open, follows.
            vfs.SetFull(false);
            EXPECT_TRUE(manager->ActivePreset()->SetFontSizeIndex(5));
            member = Listed(*manager);
            EXPECT_TRUE(Eventually([this] {
                try {
                    return std::filesystem::exists(GuestStore()) &&
                           StoreValue(GuestStore(), -3000, kVisibleKey) == "0";
                } catch (const std::exception&) {
                    // Read while the store writes it.
                    return false;
                }
            })) << "the guest's changes did not reach her file once room returned";
            Stop();
        }
        // Every change the session accepted is in the files.
        EXPECT_EQ(ListedAtStart({"", 3}), guest);
        EXPECT_EQ(ListedAtStart({"U2", 1}), member);
    }
}

// The reader's session on a full storage: the font size set, the storage
// fills, set again; a switch to a second user and a change there; back, and
// a change again. Then room returns and nobody changes anything: within
// seconds each user's file holds every change the session accepted, read
// while the session is still open, as a kill would leave them.
TEST_F(SwitchWhileFullTest, ChangesOwedWhileFullReachBothFilesWithNoFurtherChange)
{
    FailingReadVfs vfs("psdk-presets.db", FailingReadVfs::Failure::IoError, 1, kNever);
    auto manager = Start();
    ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(3));
    vfs.SetFull(true);
    ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(4));
    ASSERT_TRUE(contexts_->SetUserContext({"U2", 1}));
    ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(5));
    ASSERT_TRUE(contexts_->SetUserContext({"", 3}));
    ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(6));
    const std::vector<std::string> guest = Listed(*manager);
    // The session stays idle: the stores that could write (the contexts')
    // have written by the time room returns, so that no write of theirs
    // wakes the others.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    vfs.SetFull(false);

    // The font size of the active preset, the custom one, as the file has it.
    const auto font_size_in = [](const std::string& path) -> std::string {
        try {
            const std::string custom = StoreValue(path, kManagerRecordId, kCustomKey);
            if (custom == "<absent>" || StoreValue(path, kManagerRecordId, kActiveKey) != custom) {
                return "<no active custom preset>";
            }
            return StoreValue(path, std::stoi(custom), "FONT_SIZE");
        } catch (const std::exception& error) {
            // No table yet, or read while the store writes it.
            return error.what();
        }
    };
    const std::string member_store = UserStore("U2");
    ASSERT_TRUE(Eventually([&] { return font_size_in(GuestStore()) == "6" && font_size_in(member_store) == "5"; }))
        << "the changes owed did not reach the files once room returned: the guest's file has "
        << font_size_in(GuestStore()) << ", the second user's " << font_size_in(member_store);
    // Nothing else is owed: the files are those a clean close leaves.
    const std::vector<Row> guest_rows = StoreRows(GuestStore());
    const std::vector<Row> member_rows = StoreRows(member_store);
    Stop();
    EXPECT_EQ(StoreRows(GuestStore()), guest_rows);
    EXPECT_EQ(StoreRows(member_store), member_rows);
    EXPECT_EQ(ListedAtStart({"", 3}), guest);
}

// A reset while the storage is full: it is either done whole (and reaches
// the file once room returns) or refused with the presets as they were;
// what was accepted before it stays either way.
TEST_F(SwitchWhileFullTest, AResetWhileFullKeepsWhatWasAccepted)
{
    FailingReadVfs vfs("psdk-presets.db", FailingReadVfs::Failure::IoError, 1, kNever);
    std::vector<std::string> seen;
    {
        auto manager = Start();
        ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(3));
        ASSERT_TRUE(manager->SavePreset("Evening"));
        Stop();
        manager = Start();
        vfs.SetFull(true);
        const int evening = IdNamed(*manager, "Evening");
        EXPECT_TRUE(manager->RenamePreset(evening, "Morning"));
        bool refused = false;
        try {
            contexts_->ResetToDefaults();
        } catch (const std::exception& error) {
            refused = true;
        }
        seen = Listed(*manager);
        EXPECT_EQ(refused, seen.front().rfind(std::to_string(evening) + " Morning", 0) == 0)
            << ::testing::PrintToString(seen);
        vfs.SetFull(false);
        Stop();
    }
    EXPECT_EQ(ListedAtStart({"", 3}), seen);
}

} // namespace
} // namespace presets
} // namespace psdk
