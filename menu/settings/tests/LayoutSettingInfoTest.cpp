#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "aaMenuApp/JustificationSettingInfo.h"
#include "aaMenuApp/LineSpacingSettingInfo.h"
#include "aaMenuApp/OrientationSettingInfo.h"
#include "aaMenuApp/PageMarginPDFSettingInfo.h"
#include "aaMenuApp/PageMarginSettingInfo.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuSettingInfo;
using aaMenuApp::ObjectWrapper;
using aaMenuApp::testing::MockReadingPreset;
using psdkp::AaSettingType;
using utils::json::JsonContainer;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StrictMock;

using PresetMock = StrictMock<MockReadingPreset>;

std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

psdkp::PageMargin margin(float top, float bottom, float left, float right)
{
    psdkp::PageMargin m;
    m.top = top;
    m.bottom = bottom;
    m.left = left;
    m.right = right;
    return m;
}

// One layout setting as the menu's tables give it. `expectGet` makes the
// double hold a mode number; `expectSet` expects one write of it.
struct LayoutCase {
    const char* className;
    std::function<std::unique_ptr<AaMenuSettingInfo>()> make;
    AaSettingType type;
    const char* jsKey;
    const char* tab;
    const char* metadata;
    const char* getterLabel;
    const char* setterLabel;
    std::function<void(PresetMock&, int)> expectGet;
    std::function<void(PresetMock&, int)> expectSet;
};

#define LAYOUT(Class, Type, Js, Tab, Metadata, Enum, Getter, Setter)                                              \
    LayoutCase                                                                                                   \
    {                                                                                                            \
        #Class, [] { return std::make_unique<aaMenuApp::Class>(); }, AaSettingType::Type, Js, Tab, Metadata,     \
            #Getter, #Setter,                                                                                    \
            [](PresetMock& m, int v) { EXPECT_CALL(m, Getter()).WillOnce(Return(static_cast<psdkp::Enum>(v))); }, \
            [](PresetMock& m, int v) {                                                                           \
                EXPECT_CALL(m, Setter(static_cast<psdkp::Enum>(v))).WillOnce(Return(true));                      \
            }                                                                                                    \
    }

const char* const kThreeWidths = "{\"narrow\":1,\"normal\":2,\"wide\":3}";

const LayoutCase kLayouts[] = {
    LAYOUT(OrientationSettingInfo, PAGE_ORIENTATION_MODE, "orientation", "layout",
           "{\"portrait\":1,\"landscape\":3}", PageOrientationModeType, OrientationMode, SetOrientationMode),
    LAYOUT(LineSpacingSettingInfo, LINE_SPACING_MODE, "lineSpacing", "layout", kThreeWidths, LineSpacingModeType,
           LineSpacingMode, SetLineSpacingMode),
    LAYOUT(PageMarginSettingInfo, PAGE_MARGIN_MODE, "pageMargin", "layout", kThreeWidths, PageMarginModeType,
           PageMarginMode, SetPageMarginMode),
    LAYOUT(PageMarginPDFSettingInfo, PAGE_MARGIN_MODE_PDF, "pageMargin", "pdf", kThreeWidths, PageMarginModeType,
           PageMarginModePdf, SetPageMarginModePdf),
    LAYOUT(JustificationSettingInfo, JUSTIFICATION_MODE, "justification", "layout",
           "{\"justified\":2,\"not_justified\":1}", JustificationModeType, JustificationMode, SetJustificationMode),
};

#undef LAYOUT

void PrintTo(const LayoutCase& row, std::ostream* out)
{
    *out << row.className;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    LayoutTest()
    {
        preset.name = "ReadingPreset";
        preset.object = mock;
        preset.logEachCall = true;
    }

    std::vector<std::string> callLines() const { return log.messagesOf("ObjectWrapper"); }

    LogCapture log;
    std::shared_ptr<PresetMock> mock = std::make_shared<PresetMock>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    std::unique_ptr<AaMenuSettingInfo> info = GetParam().make();
};

TEST_P(LayoutTest, ConstantsAndTheFixedChoices)
{
    const auto& row = GetParam();
    EXPECT_EQ(info->settingType, row.type);
    EXPECT_EQ(info->jsKey, row.jsKey);
    EXPECT_STREQ(info->tabName, row.tab);
    EXPECT_EQ(info->activeValue, -1);
    EXPECT_EQ(info->lastJavaValue, -1);
    EXPECT_TRUE(info->enabled);

    // The same object without a holder, every time, as integers.
    for (int round = 0; round < 2; ++round) {
        auto metadata = info->getMetadata(nullptr);
        EXPECT_EQ(metadata.toJson(), canonical(row.metadata));
        for (auto key = metadata.begin(); key != metadata.end(); ++key) {
            EXPECT_EQ(metadata[*key].getType(), JsonContainer::INT64) << *key;
        }
    }
    EXPECT_TRUE(callLines().empty());
}

TEST_P(LayoutTest, PassesModeNumbersBothWaysUnchecked)
{
    const auto& row = GetParam();
    // Out-of-range numbers reach the preset and the screens unchanged; only
    // the low 32 bits are written.
    const struct {
        long long written;
        int mode;
    } writes[] = {{2, 2}, {0, 0}, {9, 9}, {-1, -1}, {(1LL << 32) + 3, 3}};
    for (const auto& w : writes) {
        row.expectSet(*mock, w.mode);
        info->setToSDK(preset, w.written);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
    }
    for (const int mode : {0, 5, -2}) {
        row.expectGet(*mock, mode);
        EXPECT_EQ(info->getFromSDK(preset), mode);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
    }
    EXPECT_EQ(info->activeValue, -1);
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_THAT(lines[0], HasSubstr(std::string("ReadingPreset::") + row.setterLabel + "(2) Return 1"));
    EXPECT_THAT(lines[4], HasSubstr(std::string("ReadingPreset::") + row.setterLabel + "(3) Return 1"));
    EXPECT_THAT(lines[5], HasSubstr(std::string("ReadingPreset::") + row.getterLabel + "() Return 0"));
}

TEST_P(LayoutTest, AScreenChoiceIsWrittenOnce)
{
    const auto& row = GetParam();
    row.expectSet(*mock, 2);
    info->setActiveFromUI(preset, 2);
    info->setActiveFromUI(preset, 2);
    EXPECT_EQ(info->activeValue, 2);
    EXPECT_EQ(info->getActiveFromCacheForUI(), 2);
}

INSTANTIATE_TEST_SUITE_P(Five, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.className); });

// What the reader gets for a mode the preset holds, through the update the
// preset's notification causes.
struct ReaderCase {
    const char* name;
    std::function<std::unique_ptr<AaMenuSettingInfo>()> make;
    std::function<void(PresetMock&)> expect;
    long long shown;
    const char* expected;
};

void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

template <typename Info>
std::function<std::unique_ptr<AaMenuSettingInfo>()> maker()
{
    return [] { return std::make_unique<Info>(); };
}

const ReaderCase kReaderCases[] = {
    {"OrientationPortrait", maker<aaMenuApp::OrientationSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, OrientationMode()).WillOnce(Return(psdkp::PageOrientationModeType::PORTRAIT)); },
     1, "{\"orientation\":{\"index\":0,\"value\":\"portrait\"}}"},
    {"OrientationLandscape", maker<aaMenuApp::OrientationSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, OrientationMode()).WillOnce(Return(psdkp::PageOrientationModeType::LANDSCAPE)); },
     3, "{\"orientation\":{\"index\":1,\"value\":\"landscape\"}}"},
    // Every orientation but portrait is landscape to the reader, while the
    // screens see the number, which matches neither choice.
    {"OrientationSystem", maker<aaMenuApp::OrientationSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, OrientationMode()).WillOnce(Return(psdkp::PageOrientationModeType::SYSTEM)); },
     5, "{\"orientation\":{\"index\":1,\"value\":\"landscape\"}}"},
    {"OrientationInvalid", maker<aaMenuApp::OrientationSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, OrientationMode()).WillOnce(Return(psdkp::PageOrientationModeType::INVALID)); },
     0, "{\"orientation\":{\"index\":1,\"value\":\"landscape\"}}"},
    {"LineSpacingInvalid", maker<aaMenuApp::LineSpacingSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, LineSpacingMode()).WillOnce(Return(psdkp::LineSpacingModeType::INVALID)); },
     0, "{\"lineSpacing\":{\"index\":-1,\"value\":\"INVALID\"}}"},
    {"LineSpacingNarrow", maker<aaMenuApp::LineSpacingSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, LineSpacingMode()).WillOnce(Return(psdkp::LineSpacingModeType::NARROW)); },
     1, "{\"lineSpacing\":{\"index\":0,\"value\":\"NARROW\"}}"},
    {"LineSpacingWide", maker<aaMenuApp::LineSpacingSettingInfo>(),
     [](PresetMock& m) { EXPECT_CALL(m, LineSpacingMode()).WillOnce(Return(psdkp::LineSpacingModeType::WIDE)); },
     3, "{\"lineSpacing\":{\"index\":2,\"value\":\"WIDE\"}}"},
    {"LineSpacingUnknown", maker<aaMenuApp::LineSpacingSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, LineSpacingMode()).WillOnce(Return(static_cast<psdkp::LineSpacingModeType>(7)));
     },
     7, "{\"lineSpacing\":{\"index\":6,\"value\":\"\"}}"},
    // Each margin setting asks its own margins; the strict double refuses
    // the other getter.
    {"PageMarginNarrow", maker<aaMenuApp::PageMarginSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, PageMarginMode()).WillOnce(Return(psdkp::PageMarginModeType::NARROW));
         EXPECT_CALL(m, PageMarginValue()).WillOnce(Return(margin(12.9f, 30.2f, 24.0f, 24.7f)));
     },
     1, "{\"margin\":{\"top\":12,\"left\":24,\"bottom\":30,\"right\":24,\"index\":0}}"},
    {"PageMarginPdfWide", maker<aaMenuApp::PageMarginPDFSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, PageMarginModePdf()).WillOnce(Return(psdkp::PageMarginModeType::WIDE));
         EXPECT_CALL(m, PageMarginPdfValue()).WillOnce(Return(margin(40.0f, 41.0f, 42.0f, 43.0f)));
     },
     3, "{\"margin\":{\"top\":40,\"left\":42,\"bottom\":41,\"right\":43,\"index\":2}}"},
    // No margins for the mode: the preset's zeros, with the mode's index.
    {"PageMarginInvalid", maker<aaMenuApp::PageMarginSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, PageMarginMode()).WillOnce(Return(psdkp::PageMarginModeType::INVALID));
         EXPECT_CALL(m, PageMarginValue()).WillOnce(Return(margin(0, 0, 0, 0)));
     },
     0, "{\"margin\":{\"top\":0,\"left\":0,\"bottom\":0,\"right\":0,\"index\":-1}}"},
    {"Justified", maker<aaMenuApp::JustificationSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, JustificationMode()).WillOnce(Return(psdkp::JustificationModeType::JUSTIFIED));
     },
     2, "{\"justification\":true}"},
    {"NotJustified", maker<aaMenuApp::JustificationSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, JustificationMode()).WillOnce(Return(psdkp::JustificationModeType::NOT_JUSTIFIED));
     },
     1, "{\"justification\":false}"},
    {"JustificationInvalid", maker<aaMenuApp::JustificationSettingInfo>(),
     [](PresetMock& m) {
         EXPECT_CALL(m, JustificationMode()).WillOnce(Return(psdkp::JustificationModeType::INVALID));
     },
     0, "{\"justification\":false}"},
};

class LayoutReaderValueTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LayoutReaderValueTest, FollowsTheModeJustRead)
{
    auto mock = std::make_shared<PresetMock>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    preset.object = mock;
    auto info = GetParam().make();
    GetParam().expect(*mock);
    auto ui = JsonContainer::createJsonObject();
    auto result = info->updateActive(preset, &ui);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(ui.toJson(), "{\"" + info->jsKey + "\":" + std::to_string(GetParam().shown) + "}");
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->settingType, info->settingType);
    EXPECT_EQ(result.second->toJson().toJson(), canonical(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Layout, LayoutReaderValueTest, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

TEST(PageMarginTest, SameModeWithNewMarginsIsNotReportedAgain)
{
    auto mock = std::make_shared<PresetMock>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    preset.object = mock;
    aaMenuApp::PageMarginSettingInfo info;
    EXPECT_CALL(*mock, PageMarginMode()).WillRepeatedly(Return(psdkp::PageMarginModeType::NORMAL));
    EXPECT_CALL(*mock, PageMarginValue()).WillOnce(Return(margin(1, 2, 3, 4)));
    EXPECT_TRUE(info.updateActive(preset, nullptr).second);
    auto again = info.updateActive(preset, nullptr);
    EXPECT_FALSE(again.first);
    EXPECT_FALSE(again.second);
}

TEST(OrientationTabTest, FollowsTheKindOfBook)
{
    aaMenuApp::OrientationSettingInfo info;
    const struct {
        int format;
        int content;
        const char* tab;
    } cases[] = {
        {1, 11, "layout"},     // reflowable
        {1, 3, "fixFormat"},   // comic
        {1, 5, "fixFormat"},   // fixed layout
        {6, 5, "fixFormat"},   // fixed-format PDF: fixed format wins
        {6, 11, "pdf"},        // PDF
        {8, 4, "pdf"},         // ZVOP
        {1, 9, "layout"},      // periodical
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(info.getTabName(psdkp::BookContext{c.format, c.content, "en", 0}), c.tab)
            << c.format << "/" << c.content;
    }
}

TEST(LayoutConversionTest, EarlierReaderIndicesToModes)
{
    using Orientation = psdkp::PageOrientationModeType;
    using Spacing = psdkp::LineSpacingModeType;
    using Margin = psdkp::PageMarginModeType;
    const struct {
        int index;
        Orientation orientation;
        Spacing spacing;
        Margin margin;
    } cases[] = {
        {0, Orientation::PORTRAIT, Spacing::NARROW, Margin::WIDE},
        {1, Orientation::LANDSCAPE, Spacing::NORMAL, Margin::NORMAL},
        {2, Orientation::INVALID, Spacing::WIDE, Margin::NARROW},
        {3, Orientation::INVALID, Spacing::INVALID, Margin::INVALID},
        {-1, Orientation::INVALID, Spacing::INVALID, Margin::INVALID},
        {-2147483647 - 1, Orientation::INVALID, Spacing::INVALID, Margin::INVALID},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aaMenuApp::OrientationSettingInfo::getOrientationFromValue(int{c.index}), c.orientation) << c.index;
        EXPECT_EQ(aaMenuApp::LineSpacingSettingInfo::getLineSpacingModeFromValue(int{c.index}), c.spacing) << c.index;
        EXPECT_EQ(aaMenuApp::PageMarginSettingInfo::getPageMarginModeFromValue(c.index), c.margin) << c.index;
    }
}

} // namespace
