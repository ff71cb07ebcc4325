// The orientation take-over at book open, against a window manager that
// another handle on the private device bus plays.
#include "aaMenuApp/AaMenuBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BridgeHosts.h"
#include "LibraryDoubles.h"
#include "LogCapture.h"
#include "PagoraIpc/VeskWrapper.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"
#include "vesk/vesk.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::HostCallbacks;
using psdkp::AaSettingType;
using psdkp::PageOrientationModeType;
using utils::json::JsonContainer;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

const char* const kInconsistent =
    "System orientation mode inconsistent with PagoraSDK orientation..fallback to what system has and update SDK To : ";

class OrientationSyncTest : public ::testing::Test, protected menutest::LibraryDoubles {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, std::getenv("VESK_BUS_ADDRESS")) << "no device bus: source scripts/services.sh first";
        winmgr = VeskOpen("com.tamsel.winmgr");
        ASSERT_NE(nullptr, winmgr) << "another handle holds com.tamsel.winmgr";
        ASSERT_EQ(0, VeskRegisterStringProperty(winmgr, "orientation", nullptr, nullptr, nullptr));
        menuBus = std::make_unique<PagoraIpc::VeskWrapper>("com.tamsel.aamenu.e2e" + std::to_string(getpid()));

        // The preset stores the orientation it is given and notifies, as
        // the library does.
        ON_CALL(*preset, OrientationMode()).WillByDefault(Invoke([this] { return orientation; }));
        ON_CALL(*preset, SetOrientationMode(_)).WillByDefault(Invoke([this](PageOrientationModeType mode) {
            if (stores) {
                orientation = mode;
                bridge->OnAaSettingsChanged({AaSettingType::PAGE_ORIENTATION_MODE});
            }
            return true;
        }));
        ON_CALL(*rules, AaSettingEnabled(_, _)).WillByDefault(Return(true));
        bridge = std::make_shared<AaMenuBridge>(&host);
    }

    void TearDown() override
    {
        if (bridge) {
            // Every value queued for the reader is sent by now.
            bridge->prepareForShutdown();
            bridge.reset();
        }
        menuBus.reset();
        if (winmgr != nullptr) {
            VeskClose(winmgr);
        }
        aaMenuApp::testing::resetHostHooks();
    }

    void openBook(std::vector<AaSettingType> types)
    {
        ON_CALL(*rules, VisibleSettings()).WillByDefault(Return(types));
        bridge->onBookOpen(JsonContainer::parseJson(menutest::bookDocument()));
    }

    void windowManagerSays(const std::string& text)
    {
        ASSERT_EQ(0, VeskSetStringProperty(winmgr, "com.tamsel.winmgr", "orientation", text.c_str()));
    }

    std::vector<std::string> inconsistencyLines(const LogCapture& log)
    {
        std::vector<std::string> found;
        for (const auto& line : log.linesOf("AaMenuBridge")) {
            if (line.message.rfind(kInconsistent, 0) == 0) {
                EXPECT_EQ("ERROR", line.severity);
                EXPECT_EQ(10, line.level);
                found.push_back(line.message);
            }
        }
        return found;
    }

    VeskHandleStruct* winmgr = nullptr;
    std::unique_ptr<PagoraIpc::VeskWrapper> menuBus;
    PageOrientationModeType orientation = PageOrientationModeType::PORTRAIT;
    bool stores = true;
    ::testing::NiceMock<HostCallbacks> host;
    std::shared_ptr<AaMenuBridge> bridge;
};

struct OrientationCase {
    const char* name;
    const char* property;
    PageOrientationModeType preset;
    // PORTRAIT or LANDSCAPE written; INVALID: nothing written or logged.
    PageOrientationModeType written;
};

class OrientationCaseTest : public OrientationSyncTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationCaseTest, SystemOrientationWinsAndOnlyTheScreensHear)
{
    const OrientationCase& c = GetParam();
    orientation = c.preset;
    openBook({AaSettingType::FONT_SIZE, AaSettingType::PAGE_ORIENTATION_MODE});
    windowManagerSays(c.property);
    EXPECT_CALL(host, toReader(_)).Times(0);
    LogCapture log;
    if (c.written == PageOrientationModeType::INVALID) {
        EXPECT_CALL(*preset, SetOrientationMode(_)).Times(0);
        EXPECT_CALL(host, toUI(_, _)).Times(0);
        bridge->syncOrientationMode(menuBus.get());
        EXPECT_TRUE(inconsistencyLines(log).empty());
        return;
    }
    const int mode = static_cast<int>(c.written);
    EXPECT_CALL(*preset, SetOrientationMode(c.written));
    EXPECT_CALL(host, toUI("settings", JsonContainer::parseJson(R"({"active": {"orientation": )" +
                                                                std::to_string(mode) + R"(}, "enable": {}})")
                                           .toJson()));
    bridge->syncOrientationMode(menuBus.get());
    const std::string name = c.written == PageOrientationModeType::PORTRAIT ? "PORTRAIT" : "LANDSCAPE";
    EXPECT_EQ(std::vector<std::string>{kInconsistent + name}, inconsistencyLines(log));
}

INSTANTIATE_TEST_SUITE_P(
    WindowManager, OrientationCaseTest,
    ::testing::Values(
        OrientationCase{"UpOnPortrait", "U", PageOrientationModeType::PORTRAIT, PageOrientationModeType::INVALID},
        OrientationCase{"DownOnPortrait", "D", PageOrientationModeType::PORTRAIT, PageOrientationModeType::INVALID},
        OrientationCase{"LeftOnPortrait", "L", PageOrientationModeType::PORTRAIT, PageOrientationModeType::LANDSCAPE},
        OrientationCase{"RightOnPortrait", "R", PageOrientationModeType::PORTRAIT,
                        PageOrientationModeType::LANDSCAPE},
        OrientationCase{"EmptyOnPortrait", "", PageOrientationModeType::PORTRAIT, PageOrientationModeType::LANDSCAPE},
        OrientationCase{"UpOnLandscape", "U", PageOrientationModeType::LANDSCAPE, PageOrientationModeType::PORTRAIT},
        OrientationCase{"DownOnLandscape", "D", PageOrientationModeType::LANDSCAPE,
                        PageOrientationModeType::PORTRAIT},
        OrientationCase{"LeftOnLandscape", "L", PageOrientationModeType::LANDSCAPE,
                        PageOrientationModeType::INVALID},
        OrientationCase{"EmptyOnLandscape", "", PageOrientationModeType::LANDSCAPE,
                        PageOrientationModeType::INVALID}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return std::string(info.param.name); });

TEST_F(OrientationSyncTest, ReaderAlreadyAtTheSystemOrientationIsNotWrittenAgain)
{
    openBook({AaSettingType::PAGE_ORIENTATION_MODE});
    windowManagerSays("L");
    // The preset keeps portrait whatever it is given: the second take-over
    // finds the reader's value already landscape (3).
    stores = false;
    EXPECT_CALL(*preset, SetOrientationMode(PageOrientationModeType::LANDSCAPE)).Times(1);
    LogCapture log;
    bridge->syncOrientationMode(menuBus.get());
    bridge->syncOrientationMode(menuBus.get());
    EXPECT_EQ((std::vector<std::string>{std::string(kInconsistent) + "LANDSCAPE",
                                        std::string(kInconsistent) + "LANDSCAPE"}),
              inconsistencyLines(log));
}

TEST_F(OrientationSyncTest, HiddenOrientationReadsNothing)
{
    openBook({AaSettingType::FONT_SIZE});
    EXPECT_CALL(*preset, OrientationMode()).Times(0);
    // A handle that fails every bus call: a read would throw.
    PagoraIpc::VeskWrapper closed;
    bridge->syncOrientationMode(&closed);
}

TEST_F(OrientationSyncTest, UnreadablePropertyThrowsAndChangesNothing)
{
    openBook({AaSettingType::PAGE_ORIENTATION_MODE});
    VeskClose(winmgr);
    winmgr = nullptr;
    EXPECT_CALL(*preset, SetOrientationMode(_)).Times(0);
    EXPECT_THROW(bridge->syncOrientationMode(menuBus.get()), utils::Exception);
}

} // namespace
