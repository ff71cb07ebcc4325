#include "aaMenuApp/FontFamilySettingInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "LogCapture.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::ObjectWrapper;
using aaMenuApp::testing::MockAaSettingsConfiguration;
using aaMenuApp::testing::MockReadingPreset;
using utils::json::JsonContainer;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StrictMock;
using ::testing::Throw;

std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

class FontFamilyTest : public ::testing::Test {
protected:
    FontFamilyTest()
    {
        preset.name = "ReadingPreset";
        preset.object = mock;
        preset.logEachCall = true;
        rules.name = "AaSettingsConfiguration";
        rules.object = ruleBook;
    }

    // What the bridge does after a book open changed the contexts.
    void resetAsTheBridgeDoes()
    {
        info.activeValue = -1;
        info.lastJavaValue = -1;
        info.enabled = false;
    }

    LogCapture log;
    std::shared_ptr<StrictMock<MockReadingPreset>> mock = std::make_shared<StrictMock<MockReadingPreset>>();
    std::shared_ptr<StrictMock<MockAaSettingsConfiguration>> ruleBook =
        std::make_shared<StrictMock<MockAaSettingsConfiguration>>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    ObjectWrapper<psdkp::AaSettingsConfiguration> rules;
    aaMenuApp::FontFamilySettingInfo info;
};

TEST_F(FontFamilyTest, ConstantsAndFontTypes)
{
    EXPECT_EQ(info.settingType, psdkp::AaSettingType::FONT_ID);
    EXPECT_EQ(info.jsKey, "fontFamily");
    EXPECT_STREQ(info.tabName, "font");
    EXPECT_STREQ(info.getTabName(psdkp::BookContext{6, 5, "ja", 0}), "font");
    EXPECT_EQ(info.activeValue, -1);
    EXPECT_EQ(info.lastJavaValue, -1);
    EXPECT_TRUE(info.enabled);
    auto metadata = info.getMetadata(nullptr);
    EXPECT_EQ(metadata.toJson(),
              canonical("{\"types\":{\"system\":1,\"reader\":2,\"sideloaded\":4,\"publisher\":5}}"));
    EXPECT_EQ(metadata["types"]["publisher"].getType(), JsonContainer::INT64);
}

TEST_F(FontFamilyTest, NoFontIsNotReported)
{
    EXPECT_CALL(*mock, FontId()).WillOnce(Return(-1));
    auto ui = JsonContainer::createJsonObject();
    auto result = info.updateActive(preset, &ui);
    EXPECT_FALSE(result.first);
    EXPECT_FALSE(result.second);
    EXPECT_EQ(ui.size(), 0u);
}

TEST_F(FontFamilyTest, ReportsTheIdToTheScreensAndTheFamilyToTheReader)
{
    const long long id = (1LL << 40) + 7;
    EXPECT_CALL(*mock, FontId()).WillRepeatedly(Return(id));
    EXPECT_CALL(*mock, FontFamilyName()).WillOnce(Return("Caslon Book"));
    auto ui = JsonContainer::createJsonObject();
    auto result = info.updateActive(preset, &ui);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(ui.toJson(), "{\"fontFamily\":" + std::to_string(id) + "}");
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->settingType, psdkp::AaSettingType::FONT_ID);
    EXPECT_EQ(result.second->toJson().toJson(), "{\"fontFamily\":\"Caslon Book\"}");

    // Nothing new the second time.
    auto again = info.updateActive(preset, nullptr);
    EXPECT_FALSE(again.first);
    EXPECT_FALSE(again.second);
}

TEST_F(FontFamilyTest, AfterTheResetAnUnchangedFontIsReportedAgain)
{
    EXPECT_CALL(*mock, FontId()).WillRepeatedly(Return(12));
    EXPECT_CALL(*mock, FontFamilyName()).Times(2).WillRepeatedly(Return("Serif"));
    EXPECT_CALL(*ruleBook, AaSettingEnabled(psdkp::AaSettingType::FONT_ID, _)).WillRepeatedly(Return(true));
    info.updateActive(preset, nullptr);
    EXPECT_FALSE(info.updateEnabled(preset, rules, nullptr));

    resetAsTheBridgeDoes();
    auto ui = JsonContainer::createJsonObject();
    auto result = info.updateActive(preset, &ui);
    EXPECT_TRUE(result.first);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->toJson().toJson(), "{\"fontFamily\":\"Serif\"}");
    EXPECT_TRUE(info.updateEnabled(preset, rules, &ui));
    EXPECT_EQ(ui.toJson(), canonical("{\"fontFamily\":true}"));
}

TEST_F(FontFamilyTest, AnEmptyFamilyNameIsSentAsItIs)
{
    EXPECT_CALL(*mock, FontId()).WillOnce(Return(3));
    EXPECT_CALL(*mock, FontFamilyName()).WillOnce(Return(""));
    auto result = info.updateActive(preset, nullptr);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->toJson().toJson(), "{\"fontFamily\":\"\"}");
}

TEST_F(FontFamilyTest, WritesTheIdUnchanged)
{
    const long long id = (5LL << 33) + 1;
    EXPECT_CALL(*mock, SetFontId(id)).WillOnce(Return(true));
    info.setActiveFromUI(preset, id);
    // The id already shown is not written again.
    info.setActiveFromUI(preset, id);
    EXPECT_EQ(info.activeValue, id);
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].message, HasSubstr("ReadingPreset::SetFontId(" + std::to_string(id) + ") Return 1"));
}

TEST_F(FontFamilyTest, AFailedNameLookupIsTriedAgainOnTheNextUpdate)
{
    EXPECT_CALL(*mock, FontId()).WillRepeatedly(Return(9));
    EXPECT_CALL(*mock, FontFamilyName())
        .WillOnce(Throw(std::runtime_error("fonts gone")))
        .WillOnce(Return("Sans"));
    EXPECT_THROW(info.updateActive(preset, nullptr), std::exception);
    EXPECT_EQ(info.activeValue, 9);
    auto result = info.updateActive(preset, nullptr);
    EXPECT_FALSE(result.first);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->toJson().toJson(), "{\"fontFamily\":\"Sans\"}");
}

} // namespace
