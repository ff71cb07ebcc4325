// A book open for another reader profile against the real presets library:
// the library moves to that reader's own store, and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BridgeHosts.h"
#include "LibraryInTempRoot.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ReadingPresetsManager.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace fs = std::filesystem;
namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::NullCallbacks;
using utils::json::JsonContainer;

// The fixture book-open document for another reader profile.
JsonContainer bookOpenFor(const std::string& profile)
{
    return menutest::fixtureForProfile("book-open-reflowable.json", profile);
}

class ProfileSwitchTest : public menutest::LibraryInTempRoot {
protected:
    ProfileSwitchTest() : LibraryInTempRoot("menu-profiles") {}

    void TearDown() override
    {
        if (bridge) {
            bridge->prepareForShutdown();
            bridge.reset();
        }
        LibraryInTempRoot::TearDown();
    }

    std::string storeOf(const std::string& profile) const { return root + "/var/local/wpp/" + profile + "psdk-presets.db"; }

    NullCallbacks callbacks;
    std::shared_ptr<AaMenuBridge> bridge;
};

TEST_F(ProfileSwitchTest, ANewProfileIdSwitchesToThatUsersStoreFile)
{
    bridge = std::make_shared<AaMenuBridge>(&callbacks);
    bridge->onBookOpen(bookOpenFor("reader-one"));
    auto manager = psdkp::ReadingPresetsManager::GetInstance();
    ASSERT_NE(nullptr, manager);
    auto active = manager->ActivePreset();
    const int size = active->FontSizeIndex() == 4 ? 3 : 4;
    ASSERT_TRUE(active->SetFontSizeIndex(size));
    const int readerOneCustom = active->Id();
    ASSERT_EQ(psdkp::PresetType::CUSTOM, active->Type());
    ASSERT_TRUE(fs::exists(storeOf("reader-one")));
    ASSERT_FALSE(fs::exists(storeOf("reader-two")));

    JsonContainer report = bridge->onBookOpen(bookOpenFor("reader-two"));
    EXPECT_EQ(JsonContainer::ARRAY, report.getType()) << report.toJson();
    EXPECT_TRUE(fs::exists(storeOf("reader-two")));
    EXPECT_EQ("reader-two", psdkp::ContextManager::GetInstance()->UserContext().direct_id);
    // The same manager, now on the second reader's presets only.
    EXPECT_EQ(manager, psdkp::ReadingPresetsManager::GetInstance());
    EXPECT_EQ(-1000, manager->ActivePreset()->Id());
    EXPECT_EQ(19229, manager->CustomPresetInfo().id);
    EXPECT_EQ(4u, manager->PresetInfoList().size());

    bridge->onBookOpen(bookOpenFor("reader-one"));
    active = manager->ActivePreset();
    EXPECT_EQ(readerOneCustom, active->Id());
    EXPECT_EQ(psdkp::PresetType::CUSTOM, active->Type());
    EXPECT_EQ(size, active->FontSizeIndex());
}

}  // namespace
