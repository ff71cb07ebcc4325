#include "aaMenuApp/ToggleSettingInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuSettingInfo;
using aaMenuApp::ObjectWrapper;
using aaMenuApp::testing::MockReadingPreset;
using psdkp::AaSettingType;
using psdkp::ToggleStatus;
using utils::json::JsonContainer;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StrictMock;

using Mock = StrictMock<MockReadingPreset>;

// One toggle as the menu's tables give it, with what its double must see.
struct ToggleCase {
    const char* className;
    std::function<std::unique_ptr<AaMenuSettingInfo>()> make;
    AaSettingType type;
    const char* jsKey;
    const char* tab;
    const char* readerKey;
    const char* getter;
    const char* setter;
    std::function<void(Mock&, ToggleStatus)> expectGet;
    std::function<void(Mock&, ToggleStatus)> expectSet;
};

#define TOGGLE(Class, Type, Js, Tab, Reader, Getter, Setter)                                                        \
    ToggleCase                                                                                                     \
    {                                                                                                              \
        #Class, [] { return std::make_unique<aaMenuApp::Class>(); }, AaSettingType::Type, Js, Tab, Reader, #Getter, \
            #Setter, [](Mock& m, ToggleStatus s) { EXPECT_CALL(m, Getter()).WillOnce(Return(s)); },               \
            [](Mock& m, ToggleStatus s) { EXPECT_CALL(m, Setter(s)).WillOnce(Return(true)); }                      \
    }

const ToggleCase kToggles[] = {
    TOGGLE(HyphenationSettingInfo, HYPHENATION, "hyphen", "layout", "hyphen", Hyphenation, SetHyphenation),
    TOGGLE(ReadingClockSettingInfo, READING_CLOCK, "clock", "more", "clock", ReadingClock, SetReadingClock),
    TOGGLE(CropMarginSettingInfo, CROP_MARGINS, "cropMargin", "fixFormat", "cropMargin", CropMargins, SetCropMargins),
    TOGGLE(FitToScreenSettingInfo, FIT_TO_SCREEN, "fit2Screen", "fixFormat", "fit2Screen", FitToScreen, SetFitToScreen),
    TOGGLE(PageRefreshSettingInfo, PAGE_REFRESH, "pageRefresh", "fixFormat", "pageRefresh", PageRefresh, SetPageRefresh),
    TOGGLE(AnimationSettingInfo, ANIMATION, "animation", "fixFormat", "animation", Animations, SetAnimations),
    TOGGLE(DPSSettingInfo, PREVIEW_DOUBLE_PAGE_SPREAD, "dps", "fixFormat", "dps", PreviewDoublePageSpread,
           SetPreviewDoublePageSpread),
    TOGGLE(VirtualPanelSettingInfo, VIRTUAL_PANEL, "virtualPanel", "fixFormat", "virtualPanel", VirtualPanel,
           SetVirtualPanel),
    TOGGLE(GlossaSettingInfo, GLOSSA, "glossa", "more", "glossa", Glossa, SetGlossa),
    TOGGLE(GlossaMultiChoiceSettingInfo, MULTI_CHOICE_HINTS, "glossaMultiChoice", "more", "glossaLowConfidence",
           MultiChoiceHints, SetMultiChoiceHints),
    TOGGLE(PinYinSettingInfo, PINYIN, "pinyin", "more", "pinyin", Pinyin, SetPinyin),
    TOGGLE(HighlightMenuSettingInfo, HIGHLIGHT_MENU, "highlightMenu", "more", "highlightMenu", HighlightMenu,
           SetHighlightMenu),
    TOGGLE(PopularHighlightSettingInfo, POPULAR_HIGHLIGHTS, "popularHighlight", "more", "popularHighlights",
           PopularHighlights, SetPopularHighlights),
    TOGGLE(AboutThisBookSettingInfo, ABOUT_THIS_BOOK, "aboutThisBook", "more", "aboutThisBook", AboutThisBook,
           SetAboutThisBook),
    TOGGLE(BookMentionSettingInfo, BOOK_MENTIONS, "bookMention", "more", "bookMentions", BookMentions,
           SetBookMentions),
};

#undef TOGGLE

// Test names carry the class, not the bytes of the row.
void PrintTo(const ToggleCase& row, std::ostream* out)
{
    *out << row.className;
}

class ToggleTest : public ::testing::TestWithParam<ToggleCase> {
protected:
    ToggleTest()
    {
        wrapper.name = "ReadingPreset";
        wrapper.object = mock;
        wrapper.logEachCall = true;
    }

    // The message of every call line of the preset's wrapper.
    std::vector<std::string> callLines() const { return log.messagesOf("ObjectWrapper"); }

    LogCapture log;
    std::shared_ptr<Mock> mock = std::make_shared<Mock>();
    ObjectWrapper<psdkp::ReadingPreset> wrapper;
    std::unique_ptr<AaMenuSettingInfo> info = GetParam().make();
};

TEST_P(ToggleTest, Constants)
{
    const auto& row = GetParam();
    EXPECT_EQ(info->settingType, row.type);
    EXPECT_EQ(info->jsKey, row.jsKey);
    EXPECT_STREQ(info->tabName, row.tab);
    EXPECT_EQ(info->activeValue, -1);
    EXPECT_EQ(info->lastJavaValue, -1);
    EXPECT_TRUE(info->enabled);
    // A toggle has no option data.
    EXPECT_EQ(info->getMetadata(nullptr).getType(), JsonContainer::NULLT);
}

TEST_P(ToggleTest, WritesOnForEveryValueButZero)
{
    const auto& row = GetParam();
    const struct {
        long long value;
        ToggleStatus written;
    } cases[] = {{1, ToggleStatus::ON}, {0, ToggleStatus::OFF}, {-1, ToggleStatus::ON}, {2, ToggleStatus::ON},
                 {1LL << 32, ToggleStatus::ON}};
    for (const auto& c : cases) {
        row.expectSet(*mock, c.written);
        info->setToSDK(wrapper, c.value);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
        // setToSDK keeps the caches as they were.
        EXPECT_EQ(info->activeValue, -1);
        EXPECT_EQ(info->lastJavaValue, -1);
    }
    const std::string setterCall = std::string("ReadingPreset::") + row.setter + "(";
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr(setterCall + "1) Return 1"));
    EXPECT_THAT(lines[1], HasSubstr(setterCall + "2) Return 1"));
}

TEST_P(ToggleTest, ReadsOnlyOnAsOn)
{
    const auto& row = GetParam();
    const struct {
        ToggleStatus stored;
        long long read;
    } cases[] = {{ToggleStatus::ON, 1},
                 {ToggleStatus::OFF, 0},
                 {ToggleStatus::INVALID, 0},
                 {static_cast<ToggleStatus>(7), 0}};
    for (const auto& c : cases) {
        row.expectGet(*mock, c.stored);
        EXPECT_EQ(info->getFromSDK(wrapper), c.read) << static_cast<int>(c.stored);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());
    }
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr(std::string("ReadingPreset::") + row.getter + "() Return 1"));
}

TEST_P(ToggleTest, FirstUpdateReportsToBothSides)
{
    const auto& row = GetParam();
    for (const ToggleStatus stored : {ToggleStatus::ON, ToggleStatus::OFF, ToggleStatus::INVALID}) {
        auto fresh = row.make();
        row.expectGet(*mock, stored);
        auto ui = JsonContainer::createJsonObject();
        auto result = fresh->updateActive(wrapper, &ui);
        ::testing::Mock::VerifyAndClearExpectations(mock.get());

        const bool on = stored == ToggleStatus::ON;
        EXPECT_TRUE(result.first);
        EXPECT_EQ(ui.toJson(), "{\"" + std::string(row.jsKey) + "\":" + (on ? "1" : "0") + "}");
        ASSERT_TRUE(result.second);
        EXPECT_EQ(result.second->settingType, row.type);
        EXPECT_EQ(result.second->toJson().toJson(),
                  "{\"" + std::string(row.readerKey) + "\":" + (on ? "true" : "false") + "}");
    }
}

TEST_P(ToggleTest, ScreenChangeReachesOnlyTheReader)
{
    const auto& row = GetParam();
    // What the screens and the reader saw: off.
    info->activeValue = 0;
    info->lastJavaValue = 0;
    auto ui = JsonContainer::createJsonObject();
    row.expectSet(*mock, ToggleStatus::ON);
    row.expectGet(*mock, ToggleStatus::ON);
    info->setActiveFromUI(wrapper, 1);
    // The update the preset's notification makes.
    auto nested = info->updateActive(wrapper, &ui);
    EXPECT_FALSE(nested.first);
    EXPECT_EQ(ui.size(), 0u);
    ASSERT_TRUE(nested.second);
    EXPECT_EQ(nested.second->toJson().toJson(), "{\"" + std::string(row.readerKey) + "\":true}");
}

TEST_P(ToggleTest, TabFollowsTheBookOnlyForTheHighlightMenu)
{
    const auto& row = GetParam();
    const bool movesWithBook = row.type == AaSettingType::HIGHLIGHT_MENU;
    for (int format = 0; format <= 9; ++format) {
        const psdkp::BookContext book{format, 11, "en", 0};
        const bool pdf = format == 6 || format == 8;
        const char* expected = movesWithBook && pdf ? "pdf" : row.tab;
        EXPECT_STREQ(info->getTabName(book), expected) << "format " << format;
    }
}

INSTANTIATE_TEST_SUITE_P(Fifteen, ToggleTest, ::testing::ValuesIn(kToggles),
                         [](const ::testing::TestParamInfo<ToggleCase>& i) { return std::string(i.param.className); });

} // namespace
