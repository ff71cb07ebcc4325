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

#include "LibraryInTempRoot.h"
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

class ToggleIntegrationTest : public menutest::LibraryInTempRoot {
protected:
    ToggleIntegrationTest() : LibraryInTempRoot("menu-toggles") {}

    // The active preset as the bridge reaches it: asked for before each use,
    // since a change may make another preset the active one.
    long long read(AaMenuSettingInfo& toggle) { return toggle.getFromSDK(holder->getActivePreset()); }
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
