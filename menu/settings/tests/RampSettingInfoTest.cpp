#include "aaMenuApp/RampSettingInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuSettingInfo;
using aaMenuApp::ObjectWrapper;
using aaMenuApp::PagoraSDKWrapper;
using aaMenuApp::testing::MockAaSettingsConfiguration;
using aaMenuApp::testing::MockReadingPreset;
using psdkp::AaSettingType;
using utils::json::JsonContainer;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StrictMock;

using PresetMock = StrictMock<MockReadingPreset>;
using RuleBookMock = StrictMock<MockAaSettingsConfiguration>;

std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

// One ramp setting as the menu's tables give it, with what its doubles must
// see. The screens' value is the index plus `shift`.
struct RampCase {
    const char* className;
    std::function<std::unique_ptr<AaMenuSettingInfo>()> make;
    AaSettingType type;
    const char* jsKey;
    const char* tab;
    long long shift;
    const char* rampLabel;
    const char* setterLabel;
    std::function<void(RuleBookMock&, std::vector<float>)> expectRamp;
    std::function<void(PresetMock&, int)> expectIndex;
    std::function<void(PresetMock&, int, bool)> expectSet;
};

#define RAMP(Class, Type, Js, Tab, Shift, Ramp, IndexGetter, Setter)                                           \
    RampCase                                                                                                  \
    {                                                                                                         \
        #Class, [] { return std::make_unique<aaMenuApp::Class>(); }, AaSettingType::Type, Js, Tab, Shift, #Ramp, \
            #Setter, [](RuleBookMock& m, std::vector<float> r) { EXPECT_CALL(m, Ramp()).WillOnce(Return(r)); }, \
            [](PresetMock& m, int i) { EXPECT_CALL(m, IndexGetter()).WillOnce(Return(i)); },                   \
            [](PresetMock& m, int i, bool ok) { EXPECT_CALL(m, Setter(i)).WillOnce(Return(ok)); }                \
    }

const RampCase kRamps[] = {
    RAMP(FontBoldnessSettingInfo, FONT_BOLDNESS, "boldness", "font", 0, FontBoldnessRamp, FontBoldnessIndex,
         setBoldness),
    RAMP(FontSizeSettingInfo, FONT_SIZE, "fontSize", "font", 1, FontSizeRamp, FontSizeIndex, SetFontSizeIndex),
    RAMP(ContrastSettingInfo, CONTRAST, "contrast", "pdf", 0, ContrastRamp, ContrastIndex, SetContrastIndex),
};

#undef RAMP

void PrintTo(const RampCase& row, std::ostream* out)
{
    *out << row.className;
}

class RampTest : public ::testing::TestWithParam<RampCase> {
protected:
    RampTest()
    {
        aaMenuApp::testing::resetHostHooks();
        sdk = std::make_unique<PagoraSDKWrapper>();
        sdk->aaSettingsConfiguration.object = ruleBook;
        sdk->aaSettingsConfiguration.logEachCall = true;
        preset.name = "ReadingPreset";
        preset.object = mock;
        preset.logEachCall = true;
    }

    std::vector<std::string> callLines() const { return log.messagesOf("ObjectWrapper"); }

    LogCapture log;
    std::shared_ptr<PresetMock> mock = std::make_shared<PresetMock>();
    std::shared_ptr<RuleBookMock> ruleBook = std::make_shared<RuleBookMock>();
    std::unique_ptr<PagoraSDKWrapper> sdk;
    ObjectWrapper<psdkp::ReadingPreset> preset;
    std::unique_ptr<AaMenuSettingInfo> info = GetParam().make();
};

TEST_P(RampTest, Constants)
{
    const auto& row = GetParam();
    EXPECT_EQ(info->settingType, row.type);
    EXPECT_EQ(info->jsKey, row.jsKey);
    EXPECT_STREQ(info->getTabName(psdkp::BookContext{6, 5, "en", 0}), row.tab);
    EXPECT_EQ(info->activeValue, -1);
    EXPECT_EQ(info->lastJavaValue, -1);
    EXPECT_TRUE(info->enabled);
    // Before anything was seen the screens get -1 shifted.
    EXPECT_EQ(info->getActiveFromCacheForUI(), -1 + row.shift);
}

TEST_P(RampTest, BoundsFollowTheRampLength)
{
    const auto& row = GetParam();
    for (const std::size_t steps : {14u, 6u, 5u, 0u}) {
        row.expectRamp(*ruleBook, std::vector<float>(steps, 1.5f));
        auto metadata = info->getMetadata(sdk.get());
        ::testing::Mock::VerifyAndClearExpectations(ruleBook.get());
        const long long min = row.shift;
        const long long max = static_cast<long long>(steps) - 1 + row.shift;
        EXPECT_EQ(metadata.toJson(), canonical("{\"min\":" + std::to_string(min) + ",\"max\":" +
                                               std::to_string(max) + "}"))
            << steps << " steps";
        EXPECT_EQ(metadata["min"].getType(), JsonContainer::INT64);
    }
    // The descriptor's own fields are not touched.
    EXPECT_EQ(info->activeValue, -1);
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr(std::string("AaSettingsConfiguration::") + row.rampLabel + "()"));
}

TEST_P(RampTest, WritesTheLowBitsOfTheValueAsTheIndex)
{
    const auto& row = GetParam();
    const struct {
        long long value;
        int index;
    } cases[] = {{3, 3}, {0, 0}, {-1, -1}, {4294967298LL, 2}, {-4294967296LL + 7, 7}};
    for (const auto& c : cases) {
        row.expectSet(*mock, c.index, true);
        info->setToSDK(preset, c.value);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
    }
    EXPECT_EQ(info->activeValue, -1);
    EXPECT_EQ(info->lastJavaValue, -1);
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 5u);
    // Boldness's setter keeps its lower-case label.
    EXPECT_THAT(lines[3], HasSubstr(std::string("ReadingPreset::") + row.setterLabel + "(2) Return 1"));
}

TEST_P(RampTest, ScreensSeeAndSendTheIndexShifted)
{
    const auto& row = GetParam();
    row.expectIndex(*mock, 3);
    auto ui = JsonContainer::createJsonObject();
    // The reader's value is looked up too; this test is about the screens.
    EXPECT_CALL(*mock, FontBoldness()).WillRepeatedly(Return(1.0f));
    EXPECT_CALL(*mock, FontSize()).WillRepeatedly(Return(1.0f));
    EXPECT_CALL(*mock, Contrast()).WillRepeatedly(Return(1));
    auto result = info->updateActive(preset, &ui);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(info->activeValue, 3);
    EXPECT_EQ(ui.toJson(), "{\"" + std::string(row.jsKey) + "\":" + std::to_string(3 + row.shift) + "}");

    // The screens choose the position of index 3 again: nothing is written.
    info->setActiveFromUI(preset, 3 + row.shift);
    // The position of index 4 writes index 4.
    row.expectSet(*mock, 4, true);
    info->setActiveFromUI(preset, 4 + row.shift);
    EXPECT_EQ(info->activeValue, 4);
    EXPECT_EQ(info->getActiveFromCacheForUI(), 4 + row.shift);
}

TEST_P(RampTest, AFailedWriteLeavesTheEarlierValue)
{
    const auto& row = GetParam();
    info->activeValue = 3;
    // Only this setting's setter is called; the others are allowed none.
    const auto closed = ::testing::Throw(std::runtime_error("store closed"));
    EXPECT_CALL(*mock, setBoldness(5)).WillRepeatedly(closed);
    EXPECT_CALL(*mock, SetFontSizeIndex(5)).WillRepeatedly(closed);
    EXPECT_CALL(*mock, SetContrastIndex(5)).WillRepeatedly(closed);
    EXPECT_THROW(info->setActiveFromUI(preset, 5 + row.shift), std::exception);
    EXPECT_EQ(info->activeValue, 3);
}

INSTANTIATE_TEST_SUITE_P(Three, RampTest, ::testing::ValuesIn(kRamps),
                         [](const ::testing::TestParamInfo<RampCase>& i) { return std::string(i.param.className); });

class FontSizeTest : public ::testing::Test {
protected:
    FontSizeTest()
    {
        preset.name = "ReadingPreset";
        preset.object = mock;
    }

    std::shared_ptr<PresetMock> mock = std::make_shared<PresetMock>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    aaMenuApp::FontSizeSettingInfo info;
};

TEST_F(FontSizeTest, ScreenPositionsCountFromOne)
{
    EXPECT_CALL(*mock, SetFontSizeIndex(3)).WillOnce(Return(true));
    info.setActiveFromUI(preset, 4);
    EXPECT_EQ(info.activeValue, 3);
    EXPECT_EQ(info.getActiveFromCacheForUI(), 4);
    EXPECT_CALL(*mock, SetFontSizeIndex(0)).WillOnce(Return(true));
    info.setActiveFromUI(preset, 1);
    EXPECT_EQ(info.activeValue, 0);
    // The reader's own request carries the index from 0 and is written as
    // it is.
    EXPECT_CALL(*mock, SetFontSizeIndex(5)).WillOnce(Return(true));
    info.setToSDK(preset, 5);
}

TEST_F(FontSizeTest, ScreenZeroAsksForARefusedIndexUntilTheNextUpdate)
{
    // Both sides saw index 3, which the preset holds.
    info.activeValue = 3;
    info.lastJavaValue = 3;
    // Position 0 asks for index -1; the preset refuses it and keeps 3.
    EXPECT_CALL(*mock, SetFontSizeIndex(-1)).WillOnce(Return(false));
    info.setActiveFromUI(preset, 0);
    EXPECT_EQ(info.activeValue, -1);
    EXPECT_EQ(info.getActiveFromCacheForUI(), 0);
    ::testing::Mock::VerifyAndClearExpectations(mock.get());

    // The next update finds the preset's index and shows it again; the
    // reader was never told otherwise.
    EXPECT_CALL(*mock, FontSizeIndex()).WillOnce(Return(3));
    auto ui = JsonContainer::createJsonObject();
    auto result = info.updateActive(preset, &ui);
    EXPECT_TRUE(result.first);
    EXPECT_FALSE(result.second);
    EXPECT_EQ(ui.toJson(), "{\"fontSize\":4}");
    EXPECT_EQ(info.activeValue, 3);
}

TEST_F(FontSizeTest, AnyScreenNumberIsShiftedWithoutOverflow)
{
    info.activeValue = 0;
    // The lowest 64-bit number wraps to the highest index; its low 32 bits
    // reach the preset.
    EXPECT_CALL(*mock, SetFontSizeIndex(-1)).WillOnce(Return(false));
    info.setActiveFromUI(preset, std::numeric_limits<long long>::min());
    EXPECT_EQ(info.activeValue, std::numeric_limits<long long>::max());
    EXPECT_EQ(info.getActiveFromCacheForUI(), std::numeric_limits<long long>::min());
}

// The reader's value: the preset's index from 0 and the ramp's value at it,
// a floating number for the two font settings and an integer for contrast.
struct ReaderCase {
    const char* name;
    std::function<std::unique_ptr<AaMenuSettingInfo>()> make;
    std::function<void(PresetMock&)> expect;
    const char* expected;
    JsonContainer::Type valueType;
};

void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReaderCase kReaderCases[] = {
    {"FontSize", [] { return std::make_unique<aaMenuApp::FontSizeSettingInfo>(); },
     [](PresetMock& m) {
         EXPECT_CALL(m, FontSizeIndex()).WillOnce(Return(3));
         EXPECT_CALL(m, FontSize()).WillOnce(Return(9.5f));
     },
     "{\"fontSize\":{\"index\":3,\"value\":9.5}}", JsonContainer::DOUBLE},
    {"FontBoldness", [] { return std::make_unique<aaMenuApp::FontBoldnessSettingInfo>(); },
     [](PresetMock& m) {
         EXPECT_CALL(m, FontBoldnessIndex()).WillOnce(Return(0));
         EXPECT_CALL(m, FontBoldness()).WillOnce(Return(0.25f));
     },
     "{\"boldness\":{\"index\":0,\"value\":0.25}}", JsonContainer::DOUBLE},
    {"Contrast", [] { return std::make_unique<aaMenuApp::ContrastSettingInfo>(); },
     [](PresetMock& m) {
         EXPECT_CALL(m, ContrastIndex()).WillOnce(Return(4));
         EXPECT_CALL(m, Contrast()).WillOnce(Return(-2));
     },
     "{\"contrast\":{\"index\":4,\"value\":-2}}", JsonContainer::INT64},
    // No ramp value at the index: the preset's failure value is passed on.
    {"FontSizeWithoutValue", [] { return std::make_unique<aaMenuApp::FontSizeSettingInfo>(); },
     [](PresetMock& m) {
         EXPECT_CALL(m, FontSizeIndex()).WillOnce(Return(-1));
         EXPECT_CALL(m, FontSize()).WillOnce(Return(-1.0f));
     },
     nullptr, JsonContainer::DOUBLE},
};

class RampReaderValueTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RampReaderValueTest, CarriesTheIndexFromZeroAndTheRampValue)
{
    auto mock = std::make_shared<PresetMock>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    preset.object = mock;
    auto info = GetParam().make();
    // Seen before, so that an index of -1 is a change too.
    info->activeValue = 7;
    info->lastJavaValue = 7;
    GetParam().expect(*mock);
    auto result = info->updateActive(preset, nullptr);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->settingType, info->settingType);
    auto json = result.second->toJson();
    if (GetParam().expected != nullptr) {
        EXPECT_EQ(json.toJson(), canonical(GetParam().expected));
    } else {
        EXPECT_EQ(json.toJson(), canonical("{\"fontSize\":{\"index\":-1,\"value\":-1.0}}"));
    }
    EXPECT_EQ(json[info->jsKey]["value"].getType(), GetParam().valueType);
}

INSTANTIATE_TEST_SUITE_P(Ramps, RampReaderValueTest, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

TEST(RampMetadataTest, AHolderWithoutRuleBookIsALoggedFailure)
{
    aaMenuApp::testing::resetHostHooks();
    LogCapture log;
    PagoraSDKWrapper sdk;
    aaMenuApp::FontSizeSettingInfo info;
    EXPECT_THROW(info.getMetadata(&sdk), std::exception);
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 10);
    EXPECT_THAT(lines[0].message, HasSubstr("::FontSizeRamp() error:"));
}

} // namespace
