// The fifteen toggles against the real presets library: what the screens
// choose is stored in the active preset and kept across a restart of the
// library. The stores live in a temporary device root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/ToggleSettingInfo.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "testing/Seams.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace fs = std::filesystem;
using aaMenuApp::AaMenuBridge;
using aaMenuApp::AaMenuSettingInfo;
using utils::json::JsonContainer;

std::vector<std::unique_ptr<AaMenuSettingInfo>> allToggles()
{
    std::vector<std::unique_ptr<AaMenuSettingInfo>> toggles;
    toggles.push_back(std::make_unique<aaMenuApp::HyphenationSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::ReadingClockSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::CropMarginSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::FitToScreenSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::PageRefreshSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::AnimationSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::DPSSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::VirtualPanelSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::GlossaSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::GlossaMultiChoiceSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::PinYinSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::HighlightMenuSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::PopularHighlightSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::AboutThisBookSettingInfo>());
    toggles.push_back(std::make_unique<aaMenuApp::BookMentionSettingInfo>());
    return toggles;
}

// The "context" object of a fixture book-open document.
JsonContainer fixtureContext(const std::string& name)
{
    std::ifstream file(std::string(GLYPHORA_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    auto document = JsonContainer::parseJson(text.str());
    return std::move(document)["params"]["context"];
}

class ToggleIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("PSDK_UNIT_TEST", "1", 1);
        std::string pattern = ::testing::TempDir() + "menu-toggles.XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        root = pattern;
        fs::create_directories(root + "/var/local");
        psdk::testing::SetDeviceRoot(root);
        aaMenuApp::testing::resetHostHooks();
    }

    void TearDown() override
    {
        if (holder) {
            holder->prepareForShutdown();
            holder.reset();
        }
        psdk::testing::ResetDeviceRoot();
        std::error_code ignored;
        if (!root.empty()) {
            fs::remove_all(root, ignored);
        }
    }

    // Opens the library as the bridge's first book open does.
    void openFor(const std::string& fixture)
    {
        auto context = fixtureContext(fixture);
        const auto book = AaMenuBridge::createBookContextFromOpenBookParams(context);
        const auto user = AaMenuBridge::createUserContextFromOpenBookParams(context);
        const auto device = AaMenuBridge::createDeviceContextFromOpenBookParams(context);
        const auto view = AaMenuBridge::createViewContextFromOpenBookParams(context);
        holder = std::make_unique<aaMenuApp::PagoraSDKWrapper>();
        holder->createSDKWithContexts(device, user, book, view);
        ASSERT_TRUE(holder->getActivePreset().object);
    }

    // The active preset as the bridge reaches it: asked for before each use,
    // since a change may make another preset the active one.
    long long read(AaMenuSettingInfo& toggle) { return toggle.getFromSDK(holder->getActivePreset()); }

    LogCapture log;
    std::string root;
    std::unique_ptr<aaMenuApp::PagoraSDKWrapper> holder;
};

TEST_F(ToggleIntegrationTest, ScreenChoicesAreStoredAndKept)
{
    openFor("book-open-reflowable.json");

    auto toggles = allToggles();
    std::map<std::string, long long> chosen;
    for (auto& toggle : toggles) {
        // The opposite of what the preset holds, so that each write is a
        // real change.
        const long long before = read(*toggle);
        ASSERT_TRUE(before == 0 || before == 1) << toggle->jsKey;
        const long long choice = before == 1 ? 0 : 1;
        toggle->setActiveFromUI(holder->getActivePreset(), choice);
        EXPECT_EQ(read(*toggle), choice) << toggle->jsKey;
        chosen[toggle->jsKey] = choice;
    }
    // No later write undid an earlier one.
    for (auto& toggle : toggles) {
        EXPECT_EQ(read(*toggle), chosen[toggle->jsKey]) << toggle->jsKey;
    }

    holder->prepareForShutdown();
    holder.reset();
    openFor("book-open-reflowable.json");

    for (auto& toggle : allToggles()) {
        EXPECT_EQ(read(*toggle), chosen[toggle->jsKey]) << toggle->jsKey << " after reopening";
    }
    // The fixture's reader has a store of its own.
    EXPECT_TRUE(fs::exists(root + "/var/local/wpp/reader-onepsdk-presets.db"));
    for (const auto& line : log.linesOf("ObjectWrapper")) {
        EXPECT_NE(line.level, 10) << line.message;
    }
}

} // namespace
