#include "aaMenuApp/AaMenuSettingInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <ostream>
#include <string>

#include "aaMenuApp/ToggleBasedSettingValue.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuSettingValue;
using aaMenuApp::ObjectWrapper;
using aaMenuApp::testing::MockAaSettingsConfiguration;
using aaMenuApp::testing::MockReadingPreset;
using utils::json::JsonContainer;
using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;
using ::testing::Throw;

// A descriptor over the preset's contrast index, the simplest getter and
// setter of the preset. Its reader value is built from `lastJavaValue` and
// reads the preset's contrast through a guarded call, so that a throwing
// double makes it fail.
class ProbeSettingInfo : public aaMenuApp::AaMenuSettingInfo {
public:
    ProbeSettingInfo() : AaMenuSettingInfo(psdkp::AaSettingType::CONTRAST, "pdf", "contrast") {}

    std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(ObjectWrapper<psdkp::ReadingPreset>& preset) override
    {
        preset.invoke("Contrast", &psdkp::ReadingPreset::Contrast);
        return std::make_unique<aaMenuApp::ToggleBasedSettingValue>(settingType, "contrastKey", lastJavaValue);
    }
    void setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value) override
    {
        preset.invoke("SetContrastIndex", &psdkp::ReadingPreset::SetContrastIndex, static_cast<int>(value));
    }
    long long getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset) override
    {
        return preset.invoke("ContrastIndex", &psdkp::ReadingPreset::ContrastIndex);
    }
};

class SettingInfoTest : public ::testing::Test {
protected:
    SettingInfoTest()
    {
        preset.name = "ReadingPreset";
        preset.object = mock;
        rules.name = "AaSettingsConfiguration";
        rules.object = ruleBook;
    }

    std::shared_ptr<StrictMock<MockReadingPreset>> mock = std::make_shared<StrictMock<MockReadingPreset>>();
    std::shared_ptr<StrictMock<MockAaSettingsConfiguration>> ruleBook =
        std::make_shared<StrictMock<MockAaSettingsConfiguration>>();
    ObjectWrapper<psdkp::ReadingPreset> preset;
    ObjectWrapper<psdkp::AaSettingsConfiguration> rules;
    ProbeSettingInfo info;
};

TEST_F(SettingInfoTest, StartsUnseenAndEnabled)
{
    EXPECT_EQ(info.settingType, psdkp::AaSettingType::CONTRAST);
    EXPECT_STREQ(info.tabName, "pdf");
    EXPECT_EQ(info.jsKey, "contrast");
    EXPECT_EQ(info.activeValue, -1);
    EXPECT_EQ(info.lastJavaValue, -1);
    EXPECT_TRUE(info.enabled);
    EXPECT_STREQ(info.getTabName(psdkp::BookContext{6, 5, "en", 0}), "pdf");
    EXPECT_EQ(info.getActiveFromCacheForUI(), -1);
    auto metadata = info.getMetadata(nullptr);
    EXPECT_EQ(metadata.getType(), JsonContainer::NULLT);
}

struct ActiveCase {
    const char* name;
    long long active;
    long long lastJava;
    long long preset;
    bool shownChanged;
    bool readerValue;
};

void PrintTo(const ActiveCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpdateActiveTest : public SettingInfoTest, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(UpdateActiveTest, ComparesBothSidesOnTheirOwn)
{
    const auto& c = GetParam();
    info.activeValue = c.active;
    info.lastJavaValue = c.lastJava;
    EXPECT_CALL(*mock, ContrastIndex()).WillOnce(Return(static_cast<int>(c.preset)));
    if (c.readerValue) {
        EXPECT_CALL(*mock, Contrast()).WillOnce(Return(0));
    }
    auto ui = JsonContainer::createJsonObject();

    auto result = info.updateActive(preset, &ui);

    EXPECT_EQ(result.first, c.shownChanged);
    EXPECT_EQ(result.second != nullptr, c.readerValue);
    EXPECT_EQ(info.activeValue, c.preset);
    EXPECT_EQ(info.lastJavaValue, c.preset);
    if (c.shownChanged) {
        EXPECT_EQ(ui.toJson(), "{\"contrast\":" + std::to_string(c.preset) + "}");
    } else {
        EXPECT_EQ(ui.size(), 0u);
    }
    if (c.readerValue) {
        // Built after the cache took the new value.
        auto* value = static_cast<aaMenuApp::ToggleBasedSettingValue*>(result.second.get());
        EXPECT_EQ(value->value, c.preset);
        EXPECT_EQ(value->settingType, psdkp::AaSettingType::CONTRAST);
    }
}

const ActiveCase kActiveCases[] = {
    {"bothEqual", 3, 3, 3, false, false},
    {"onlyScreensDiffer", 2, 3, 3, true, false},
    {"onlyReaderDiffers", 3, 2, 3, false, true},
    {"bothDiffer", 1, 2, 3, true, true},
    {"firstUpdate", -1, -1, 0, true, true},
    {"presetYieldsMinusOne", -1, -1, -1, false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, UpdateActiveTest, ::testing::ValuesIn(kActiveCases),
                         [](const ::testing::TestParamInfo<ActiveCase>& i) { return std::string(i.param.name); });

TEST_F(SettingInfoTest, UpdateActiveWithoutScreenObjectStillReportsTheChange)
{
    EXPECT_CALL(*mock, ContrastIndex()).WillOnce(Return(4));
    EXPECT_CALL(*mock, Contrast()).WillOnce(Return(0));
    auto result = info.updateActive(preset, nullptr);
    EXPECT_TRUE(result.first);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(info.activeValue, 4);
}

TEST_F(SettingInfoTest, UpdateActiveShowsWhatTheSubclassShows)
{
    // A setting that shows another number than it stores (the font size
    // shows its index one higher).
    class Shifted : public ProbeSettingInfo {
    public:
        long long getActiveFromCacheForUI() override { return activeValue + 1; }
    } shifted;
    EXPECT_CALL(*mock, ContrastIndex()).WillOnce(Return(3));
    EXPECT_CALL(*mock, Contrast()).WillOnce(Return(0));
    auto ui = JsonContainer::createJsonObject();
    shifted.updateActive(preset, &ui);
    EXPECT_EQ(ui.toJson(), R"({"contrast":4})");
}

TEST_F(SettingInfoTest, FailedReadChangesNothing)
{
    info.activeValue = 1;
    info.lastJavaValue = 1;
    EXPECT_CALL(*mock, ContrastIndex()).WillOnce(Throw(std::runtime_error("store gone")));
    auto ui = JsonContainer::createJsonObject();
    EXPECT_THROW(info.updateActive(preset, &ui), std::exception);
    EXPECT_EQ(info.activeValue, 1);
    EXPECT_EQ(info.lastJavaValue, 1);
    EXPECT_EQ(ui.size(), 0u);
}

TEST_F(SettingInfoTest, FailedReaderValueIsBuiltAgainOnTheNextUpdate)
{
    info.activeValue = 1;
    info.lastJavaValue = 1;
    {
        ::testing::InSequence order;
        EXPECT_CALL(*mock, ContrastIndex()).WillOnce(Return(2));
        EXPECT_CALL(*mock, Contrast()).WillOnce(Throw(std::runtime_error("no ramp")));
        EXPECT_CALL(*mock, ContrastIndex()).WillOnce(Return(2));
        EXPECT_CALL(*mock, Contrast()).WillOnce(Return(30));
    }
    auto ui = JsonContainer::createJsonObject();
    EXPECT_THROW(info.updateActive(preset, &ui), std::exception);
    // The screens' side went through; the reader's side is as before.
    EXPECT_EQ(info.activeValue, 2);
    EXPECT_EQ(ui.toJson(), R"({"contrast":2})");
    EXPECT_EQ(info.lastJavaValue, 1);

    auto again = info.updateActive(preset, nullptr);
    EXPECT_FALSE(again.first);
    ASSERT_TRUE(again.second);
    EXPECT_EQ(info.lastJavaValue, 2);
}

TEST_F(SettingInfoTest, ScreenChoiceIsRecordedBeforeTheWrite)
{
    EXPECT_CALL(*mock, SetContrastIndex(3)).WillOnce([this](int) {
        // The preset notifies while it stores; the update made then must
        // not echo the choice to the screens.
        EXPECT_EQ(info.activeValue, 3);
        return true;
    });
    info.setActiveFromUI(preset, 3);
    EXPECT_EQ(info.activeValue, 3);
    EXPECT_EQ(info.lastJavaValue, -1);

    // The same value again writes nothing.
    info.setActiveFromUI(preset, 3);
}

TEST_F(SettingInfoTest, FailedWriteRestoresTheScreenValue)
{
    info.activeValue = 1;
    {
        ::testing::InSequence order;
        EXPECT_CALL(*mock, SetContrastIndex(2)).WillOnce(Throw(std::runtime_error("store gone")));
        EXPECT_CALL(*mock, SetContrastIndex(2)).WillOnce(Return(true));
    }
    EXPECT_THROW(info.setActiveFromUI(preset, 2), std::exception);
    EXPECT_EQ(info.activeValue, 1);
    // Choosing it again tries the write again.
    info.setActiveFromUI(preset, 2);
    EXPECT_EQ(info.activeValue, 2);
}

TEST_F(SettingInfoTest, EnabledSettingReportsNothingAtFirst)
{
    EXPECT_CALL(*ruleBook, AaSettingEnabled(psdkp::AaSettingType::CONTRAST, std::shared_ptr<psdkp::ReadingPreset>(mock)))
        .WillOnce(Return(true));
    auto ui = JsonContainer::createJsonObject();
    EXPECT_FALSE(info.updateEnabled(preset, rules, &ui));
    EXPECT_EQ(ui.size(), 0u);
    EXPECT_TRUE(info.enabled);
}

TEST_F(SettingInfoTest, DisabledSettingIsReportedOnce)
{
    EXPECT_CALL(*ruleBook, AaSettingEnabled(psdkp::AaSettingType::CONTRAST, _)).Times(2).WillRepeatedly(Return(false));
    auto ui = JsonContainer::createJsonObject();
    EXPECT_TRUE(info.updateEnabled(preset, rules, &ui));
    EXPECT_EQ(ui.toJson(), R"({"contrast":false})");
    EXPECT_FALSE(info.enabled);

    auto second = JsonContainer::createJsonObject();
    EXPECT_FALSE(info.updateEnabled(preset, rules, &second));
    EXPECT_EQ(second.size(), 0u);
}

TEST_F(SettingInfoTest, EnablementChangeWithoutScreenObject)
{
    info.enabled = false;
    EXPECT_CALL(*ruleBook, AaSettingEnabled(_, _)).WillOnce(Return(true));
    EXPECT_TRUE(info.updateEnabled(preset, rules, nullptr));
    EXPECT_TRUE(info.enabled);
}

TEST_F(SettingInfoTest, FailedEnablementChangesNothing)
{
    EXPECT_CALL(*ruleBook, AaSettingEnabled(_, _)).WillOnce(Throw(std::runtime_error("no rule book")));
    // The failure line names the preset.
    EXPECT_CALL(*mock, Id()).WillRepeatedly(Return(7));
    EXPECT_CALL(*mock, Name()).WillRepeatedly(Return("Custom"));
    auto ui = JsonContainer::createJsonObject();
    EXPECT_THROW(info.updateEnabled(preset, rules, &ui), std::exception);
    EXPECT_TRUE(info.enabled);
    EXPECT_EQ(ui.size(), 0u);
}

} // namespace
