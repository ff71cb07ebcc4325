// The ramp and reading-progress descriptors against the real presets
// library, for a reflowable e-ink book with chapters but no page numbers:
// the bounds and options the screens get are the rule book's, and a font
// size chosen on the screens is stored and kept across a restart of the
// library. The stores live in a temporary device root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryInTempRoot.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/RampSettingInfo.h"
#include "aaMenuApp/ReadingProgressSettingInfo.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "testing/Seams.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace fs = std::filesystem;
using aaMenuApp::AaMenuBridge;
using aaMenuApp::AaMenuSettingInfo;
using utils::json::JsonContainer;

const char* const kFixture = "book-open-chapters-no-page-numbers.json";

class OptionIntegrationTest : public menutest::LibraryInTempRoot {
protected:
    OptionIntegrationTest() : LibraryInTempRoot("menu-options") {}

    psdk::presets::AaSettingsConfiguration& ruleBook() { return *holder->aaSettingsConfiguration.object; }
};

TEST_F(OptionIntegrationTest, RampBoundsAreTheRuleBooksRampLengths)
{
    openFor(kFixture);
    const struct {
        const char* name;
        std::unique_ptr<AaMenuSettingInfo> info;
        long long steps;
        long long shift;
    } cases[] = {
        {"fontSize", std::make_unique<aaMenuApp::FontSizeSettingInfo>(),
         static_cast<long long>(ruleBook().FontSizeRamp().size()), 1},
        {"boldness", std::make_unique<aaMenuApp::FontBoldnessSettingInfo>(),
         static_cast<long long>(ruleBook().FontBoldnessRamp().size()), 0},
        {"contrast", std::make_unique<aaMenuApp::ContrastSettingInfo>(),
         static_cast<long long>(ruleBook().ContrastRamp().size()), 0},
    };
    // A reflowable book has font sizes and boldness steps to choose from.
    EXPECT_GT(cases[0].steps, 1);
    EXPECT_GT(cases[1].steps, 1);
    for (const auto& c : cases) {
        auto metadata = c.info->getMetadata(holder.get());
        EXPECT_EQ(metadata["min"].getValue<long long>(), c.shift) << c.name;
        EXPECT_EQ(metadata["max"].getValue<long long>(), c.steps - 1 + c.shift) << c.name;
    }
}

TEST_F(OptionIntegrationTest, ProgressOptionsWithoutPageNumbers)
{
    openFor(kFixture);
    aaMenuApp::ReadingProgressSettingInfo info;
    auto options = info.getMetadata(holder.get())["options"];
    ASSERT_EQ(options.size(), 5u);
    const struct {
        const char* label;
        long long type;
        bool enabled;
    } expected[] = {{"PAGE_NUMBER", 2, false},
                    {"TIME_LEFT_IN_CHAPTER", 4, true},
                    {"TIME_LEFT", 3, true},
                    {"LOCATION", 1, true},
                    {"NONE", 5, true}};
    for (unsigned int i = 0; i < 5; ++i) {
        auto option = options[i];
        EXPECT_EQ(option["label"].getValue<std::string>(), expected[i].label) << i;
        EXPECT_EQ(option["type"].getValue<long long>(), expected[i].type) << i;
        EXPECT_EQ(option["enabled"].getValue<bool>(), expected[i].enabled) << expected[i].label;
    }
}

TEST_F(OptionIntegrationTest, AScreenFontSizeIsStoredOneLowerAndKept)
{
    openFor(kFixture);
    const long long steps = static_cast<long long>(ruleBook().FontSizeRamp().size());
    ASSERT_GT(steps, 2);

    aaMenuApp::FontSizeSettingInfo info;
    // Learn what the preset holds, as the first report does.
    info.updateActive(holder->getActivePreset(), nullptr);
    const long long before = info.activeValue;
    ASSERT_GE(before, 0);
    ASSERT_LT(before, steps);
    // Another size than the one held, as the screens count it.
    const long long screenValue = before == 1 ? 3 : 2;
    info.setActiveFromUI(holder->getActivePreset(), screenValue);
    EXPECT_EQ(info.getFromSDK(holder->getActivePreset()), screenValue - 1);

    // The update the preset's notification causes: the screens already show
    // the size, the reader gets the index from 0 and the ramp's value.
    auto update = info.updateActive(holder->getActivePreset(), nullptr);
    EXPECT_FALSE(update.first);
    ASSERT_TRUE(update.second);
    auto reader = update.second->toJson();
    EXPECT_EQ(reader["fontSize"]["index"].getValue<long long>(), screenValue - 1);
    EXPECT_DOUBLE_EQ(reader["fontSize"]["value"].getValue<double>(),
                     static_cast<double>(ruleBook().FontSizeRamp()[static_cast<std::size_t>(screenValue - 1)]));

    holder->prepareForShutdown();
    holder.reset();
    openFor(kFixture);

    aaMenuApp::FontSizeSettingInfo reopened;
    EXPECT_EQ(reopened.getFromSDK(holder->getActivePreset()), screenValue - 1);
    auto ui = JsonContainer::createJsonObject();
    reopened.updateActive(holder->getActivePreset(), &ui);
    EXPECT_EQ(ui["fontSize"].getValue<long long>(), screenValue);
    for (const auto& line : log.linesOf("ObjectWrapper")) {
        EXPECT_NE(line.level, 10) << line.message;
    }
}

} // namespace
