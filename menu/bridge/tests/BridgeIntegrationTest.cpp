// The bridge against the real presets library, its stores in a temporary
// device root, with book-open documents as the reader writes them.
#include "aaMenuApp/AaMenuBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeHosts.h"
#include "LibraryInTempRoot.h"
#include "LogCapture.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace fs = std::filesystem;
namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::NullCallbacks;
using menutest::fixtureDocument;
using menutest::fixtureForProfile;
using utils::json::JsonContainer;

std::set<std::string> keysOf(JsonContainer object)
{
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(*it);
    }
    return keys;
}

using T = psdkp::AaSettingType;
const T kMenuSettings[] = {
    T::FONT_ID, T::FONT_BOLDNESS, T::FONT_SIZE, T::ANIMATION, T::CROP_MARGINS, T::FIT_TO_SCREEN, T::PAGE_REFRESH,
    T::VIRTUAL_PANEL, T::PREVIEW_DOUBLE_PAGE_SPREAD, T::PAGE_ORIENTATION_MODE, T::PAGE_MARGIN_MODE,
    T::JUSTIFICATION_MODE, T::LINE_SPACING_MODE, T::HYPHENATION, T::PAGE_MARGIN_MODE_PDF, T::CONTRAST,
    T::READING_PROGRESS_MODE, T::READING_CLOCK, T::BOOK_MENTIONS, T::ABOUT_THIS_BOOK, T::POPULAR_HIGHLIGHTS,
    T::HIGHLIGHT_MENU, T::GLOSSA, T::MULTI_CHOICE_HINTS, T::LANGUAGE_FOR_HINTS, T::PINYIN,
};

class BridgeLibraryTest : public menutest::DeviceInTempRoot {
protected:
    BridgeLibraryTest() : DeviceInTempRoot("menu-bridge") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DeviceInTempRoot::SetUp());
        bridge = std::make_shared<AaMenuBridge>(&callbacks);
    }

    void TearDown() override
    {
        if (bridge) {
            bridge->prepareForShutdown();
            bridge.reset();
        }
        DeviceInTempRoot::TearDown();
    }

    // The rule book's own visible list for the open library: a second
    // holder is handed the library's existing objects by its factories.
    std::vector<psdkp::AaSettingType> ruleBookVisible(JsonContainer document)
    {
        JsonContainer context = document["params"]["context"];
        aaMenuApp::PagoraSDKWrapper other;
        other.createSDKWithContexts(AaMenuBridge::createDeviceContextFromOpenBookParams(context),
                                    AaMenuBridge::createUserContextFromOpenBookParams(context),
                                    AaMenuBridge::createBookContextFromOpenBookParams(context),
                                    AaMenuBridge::createViewContextFromOpenBookParams(context));
        return other.aaSettingsConfiguration.invoke("VisibleSettings",
                                                    &psdkp::AaSettingsConfiguration::VisibleSettings);
    }


    LogCapture log;
    NullCallbacks callbacks;
    std::shared_ptr<AaMenuBridge> bridge;
};

TEST_F(BridgeLibraryTest, FirstOpenReportsEveryVisibleSettingButTheOrientation)
{
    JsonContainer report = bridge->onBookOpen(fixtureDocument("book-open-reflowable.json"));
    ASSERT_EQ(JsonContainer::ARRAY, report.getType());

    // The settings the bridge shows, by number, from the screen data.
    JsonContainer init = bridge->getInitData();
    std::set<long long> shown;
    JsonContainer settingEnum = init["config"]["settingEnum"];
    for (const std::string& key : keysOf(settingEnum)) {
        shown.insert(settingEnum[key].getValue<long long>());
    }

    // The rule book also shows settings the menu does not offer (brightness
    // lives elsewhere); the menu's own are these.
    const std::set<psdkp::AaSettingType> menu(std::begin(kMenuSettings), std::end(kMenuSettings));
    size_t expected = 0;
    for (const psdkp::AaSettingType type : ruleBookVisible(fixtureDocument("book-open-reflowable.json"))) {
        if (!menu.count(type)) {
            continue;
        }
        EXPECT_TRUE(shown.count(static_cast<long long>(type))) << static_cast<int>(type);
        if (type != psdkp::AaSettingType::PAGE_ORIENTATION_MODE) {
            ++expected;
        }
    }
    // Two settings share the reader's "margin" key, so count entries.
    EXPECT_EQ(expected, report.size());
    for (unsigned int i = 0; i < report.size(); ++i) {
        EXPECT_FALSE(keysOf(report[i]).count("orientation")) << report.toJson();
    }
}

TEST_F(BridgeLibraryTest, PdfBookShowsThePdfMarginOnThePdfTab)
{
    bridge->onBookOpen(fixtureDocument("book-open-pdf.json"));
    JsonContainer init = bridge->getInitData();
    const std::string pdfTab = init["config"]["pdf"].toJson();
    EXPECT_NE(std::string::npos, pdfTab.find("\"pageMargin\"")) << init.toJson();
}

TEST_F(BridgeLibraryTest, ProfileIdCannotLeaveTheCacheFolder)
{
    // The first open for that user, when the library would make its store:
    // the library refuses the id, so the open fails and leaves it closed.
    EXPECT_THROW(bridge->onBookOpen(fixtureForProfile("book-open-reflowable.json", "../escape")), std::exception);
    EXPECT_EQ("{}", bridge->getData("init").toJson());
    // Other programs share the temporary folder: look only for this name,
    // from the cache folder's parent up.
    fs::path above = fs::path(root) / "var" / "local" / "wpp";
    for (int level = 0; level < 6 && above.has_parent_path(); ++level) {
        above = above.parent_path();
        EXPECT_FALSE(fs::exists(above / "escapepsdk-presets.db")) << above;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("escape")) << entry.path();
    }
    // The next open, for a proper user, opens it.
    EXPECT_EQ(JsonContainer::ARRAY, bridge->onBookOpen(fixtureDocument("book-open-reflowable.json")).getType());
}

} // namespace
