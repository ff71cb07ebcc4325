#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "LogCapture.h"
#include "aaMenuApp/GlossaLanguageSettingInfo.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/ReadingProgressSettingInfo.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::GlossaLanguageSettingInfo;
using aaMenuApp::ObjectWrapper;
using aaMenuApp::PagoraSDKWrapper;
using aaMenuApp::ReadingProgressSettingInfo;
using aaMenuApp::testing::MockAaSettingsConfiguration;
using aaMenuApp::testing::MockReadingPreset;
using psdkp::LanguageForHintsType;
using psdkp::ReadingProgressModeType;
using utils::json::JsonContainer;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StrictMock;

using PresetMock = StrictMock<MockReadingPreset>;
using Mode = ReadingProgressModeType;

std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

class DescriptorTest : public ::testing::Test {
protected:
    DescriptorTest()
    {
        preset.name = "ReadingPreset";
        preset.object = mock;
        preset.logEachCall = true;
    }

    std::vector<std::string> callLines() const { return log.messagesOf("ObjectWrapper"); }

    LogCapture log;
    std::shared_ptr<PresetMock> mock = std::make_shared<PresetMock>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
};

// ------------------------------------------------------------ hint language

using HintLanguageTest = DescriptorTest;

TEST_F(HintLanguageTest, ConstantsAndFixedOptions)
{
    GlossaLanguageSettingInfo info;
    EXPECT_EQ(info.settingType, psdkp::AaSettingType::LANGUAGE_FOR_HINTS);
    EXPECT_EQ(info.jsKey, "glossaLang");
    EXPECT_STREQ(info.tabName, "more");
    auto metadata = info.getMetadata(nullptr);
    EXPECT_EQ(metadata.toJson(),
              canonical("{\"options\":[{\"label\":\"english\",\"type\":1},{\"label\":\"chinese\",\"type\":2}]}"));
    EXPECT_EQ(metadata["options"][0u]["type"].getType(), JsonContainer::INT64);
}

TEST_F(HintLanguageTest, CodesFromTheReader)
{
    const struct {
        const char* code;
        LanguageForHintsType language;
    } cases[] = {{"en", LanguageForHintsType::ENGLISH}, {"zh", LanguageForHintsType::CHINESE},
                 {"EN", LanguageForHintsType::INVALID}, {"ZH", LanguageForHintsType::INVALID},
                 {"zh-CN", LanguageForHintsType::INVALID}, {"", LanguageForHintsType::INVALID},
                 {"english", LanguageForHintsType::INVALID}, {"chinese", LanguageForHintsType::INVALID},
                 {" en", LanguageForHintsType::INVALID}};
    for (const auto& c : cases) {
        EXPECT_EQ(GlossaLanguageSettingInfo::getHintLanguageFromValue(std::string(c.code)), c.language) << c.code;
    }
}

TEST_F(HintLanguageTest, ReaderCodeFollowsTheLanguageJustRead)
{
    const struct {
        int stored;
        const char* code;
    } cases[] = {{0, "en"}, {1, "en"}, {2, "zh"}, {7, "en"}, {-1, "en"}};
    for (const auto& c : cases) {
        GlossaLanguageSettingInfo info;
        // Seen before, so that -1 is a change too.
        info.activeValue = 99;
        info.lastJavaValue = 99;
        EXPECT_CALL(*mock, LanguageForHints()).WillOnce(Return(static_cast<LanguageForHintsType>(c.stored)));
        auto ui = JsonContainer::createJsonObject();
        auto result = info.updateActive(preset, &ui);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
        EXPECT_EQ(ui.toJson(), "{\"glossaLang\":" + std::to_string(c.stored) + "}");
        ASSERT_TRUE(result.second);
        EXPECT_EQ(result.second->toJson().toJson(), "{\"glossaLang\":\"" + std::string(c.code) + "\"}") << c.stored;
    }
}

TEST_F(HintLanguageTest, WritesAnyNumberUnchecked)
{
    GlossaLanguageSettingInfo info;
    info.activeValue = 2;
    // Already shown: nothing is written.
    info.setActiveFromUI(preset, 2);
    EXPECT_CALL(*mock, SetLanguageForHints(static_cast<LanguageForHintsType>(5))).WillOnce(Return(true));
    info.setActiveFromUI(preset, 5);
    EXPECT_CALL(*mock, SetLanguageForHints(LanguageForHintsType::ENGLISH)).WillOnce(Return(true));
    info.setToSDK(preset, (1LL << 32) + 1);
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("ReadingPreset::SetLanguageForHints(5) Return 1"));
}

// ---------------------------------------------------------- reading progress

TEST(ReadingProgressConversionTest, ReaderNamesBothWays)
{
    const struct {
        int mode;
        const char* name;
    } toReader[] = {{0, "INVALID"},          {1, "LOCATION_IN_BOOK"},     {2, "PAGE_IN_BOOK"},
                    {3, "TIME_LEFT_IN_BOOK"}, {4, "TIME_LEFT_IN_CHAPTER"}, {5, "NONE"},
                    {6, ""},                  {-1, ""}};
    for (const auto& c : toReader) {
        EXPECT_EQ(ReadingProgressSettingInfo::readingProgressModeTypeToJavaString(static_cast<Mode>(c.mode)), c.name)
            << c.mode;
    }

    const struct {
        const char* name;
        Mode mode;
    } fromReader[] = {{"LOCATION_IN_BOOK", Mode::LOCATION},
                      {"PAGE_IN_BOOK", Mode::PAGE_NUMBER},
                      {"TIME_LEFT_IN_BOOK", Mode::TIME_LEFT},
                      {"TIME_LEFT_IN_CHAPTER", Mode::TIME_LEFT_IN_CHAPTER},
                      {"NONE", Mode::NONE},
                      // Exact text only, and the screens' labels are not the
                      // reader's names.
                      {"page_in_book", Mode::INVALID},
                      {" NONE", Mode::INVALID},
                      {"LOCATION", Mode::INVALID},
                      {"TIME_LEFT", Mode::INVALID},
                      {"INVALID", Mode::INVALID},
                      {"", Mode::INVALID}};
    for (const auto& c : fromReader) {
        EXPECT_EQ(ReadingProgressSettingInfo::getReadingProgressFromValue(c.name), c.mode) << c.name;
    }
}

class ReadingProgressTest : public DescriptorTest {
protected:
    ReadingProgressTest()
    {
        aaMenuApp::testing::resetHostHooks();
        sdk = std::make_unique<PagoraSDKWrapper>();
        sdk->aaSettingsConfiguration.object = ruleBook;
    }

    // The metadata for this answer of the rule book.
    std::string metadataFor(std::unordered_map<Mode, bool> offered)
    {
        EXPECT_CALL(*ruleBook, ReadingProgressModeOptions()).WillOnce(Return(offered));
        auto metadata = info.getMetadata(sdk.get());
        ::testing::Mock::VerifyAndClearExpectations(ruleBook.get());
        return metadata.toJson();
    }

    std::shared_ptr<StrictMock<MockAaSettingsConfiguration>> ruleBook =
        std::make_shared<StrictMock<MockAaSettingsConfiguration>>();
    std::unique_ptr<PagoraSDKWrapper> sdk;
    ReadingProgressSettingInfo info;
};

std::string optionsJson(bool page, bool chapter, bool left, bool location, bool none)
{
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return canonical(std::string("{\"options\":[") + "{\"label\":\"PAGE_NUMBER\",\"type\":2,\"enabled\":" +
                     flag(page) + "}," + "{\"label\":\"TIME_LEFT_IN_CHAPTER\",\"type\":4,\"enabled\":" +
                     flag(chapter) + "}," + "{\"label\":\"TIME_LEFT\",\"type\":3,\"enabled\":" + flag(left) + "}," +
                     "{\"label\":\"LOCATION\",\"type\":1,\"enabled\":" + flag(location) + "}," +
                     "{\"label\":\"NONE\",\"type\":5,\"enabled\":" + flag(none) + "}]}");
}

TEST_F(ReadingProgressTest, Constants)
{
    EXPECT_EQ(info.settingType, psdkp::AaSettingType::READING_PROGRESS_MODE);
    EXPECT_EQ(info.jsKey, "progress");
    EXPECT_STREQ(info.tabName, "more");
    EXPECT_EQ(info.activeValue, -1);
    EXPECT_EQ(info.lastJavaValue, -1);
    EXPECT_TRUE(info.enabled);
}

TEST_F(ReadingProgressTest, OptionsInTheirOrderWithTheRuleBooksFlags)
{
    // A book with chapters but no page numbers.
    EXPECT_EQ(metadataFor({{Mode::PAGE_NUMBER, false},
                           {Mode::TIME_LEFT_IN_CHAPTER, true},
                           {Mode::TIME_LEFT, true},
                           {Mode::LOCATION, true},
                           {Mode::NONE, true}}),
              optionsJson(false, true, true, true, true));
    // Nothing offered: all five listed, none enabled.
    EXPECT_EQ(metadataFor({}), optionsJson(false, false, false, false, false));
    // A mode outside the five is not listed; a missing one is disabled.
    EXPECT_EQ(metadataFor({{Mode::INVALID, true}, {Mode::NONE, true}, {static_cast<Mode>(9), true}}),
              optionsJson(false, false, false, false, true));
    EXPECT_EQ(info.activeValue, -1);
}

TEST_F(ReadingProgressTest, ReaderNameFollowsTheModeJustRead)
{
    const struct {
        Mode stored;
        const char* name;
    } cases[] = {{Mode::PAGE_NUMBER, "PAGE_IN_BOOK"},
                 // Sent although the reader's "INVALID" is not taken as a mode.
                 {Mode::INVALID, "INVALID"},
                 {Mode::TIME_LEFT, "TIME_LEFT_IN_BOOK"},
                 {static_cast<Mode>(8), ""}};
    for (const auto& c : cases) {
        ReadingProgressSettingInfo fresh;
        EXPECT_CALL(*mock, ReadingProgressMode()).WillOnce(Return(c.stored));
        auto ui = JsonContainer::createJsonObject();
        auto result = fresh.updateActive(preset, &ui);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
        EXPECT_EQ(ui.toJson(), "{\"progress\":" + std::to_string(static_cast<int>(c.stored)) + "}");
        ASSERT_TRUE(result.second);
        EXPECT_EQ(result.second->settingType, psdkp::AaSettingType::READING_PROGRESS_MODE);
        EXPECT_EQ(result.second->toJson().toJson(), "{\"readingProgress\":\"" + std::string(c.name) + "\"}");
    }
}

TEST_F(ReadingProgressTest, WritesTheLowBitsAsTheMode)
{
    EXPECT_CALL(*mock, SetReadingProgress(Mode::LOCATION)).WillOnce(Return(true));
    info.setToSDK(preset, 4294967297LL);
    EXPECT_CALL(*mock, SetReadingProgress(static_cast<Mode>(7))).WillOnce(Return(false));
    info.setActiveFromUI(preset, 7);
    EXPECT_EQ(info.activeValue, 7);
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("ReadingPreset::SetReadingProgress(1) Return 1"));
    EXPECT_THAT(lines[1], HasSubstr("ReadingPreset::SetReadingProgress(7) Return 0"));
}

TEST_F(ReadingProgressTest, AHolderWithoutRuleBookIsALoggedFailure)
{
    sdk->aaSettingsConfiguration.object.reset();
    EXPECT_THROW(info.getMetadata(sdk.get()), std::exception);
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 10);
    EXPECT_THAT(lines[0].message, HasSubstr("::ReadingProgressModeOptions() error:"));
}

} // namespace
