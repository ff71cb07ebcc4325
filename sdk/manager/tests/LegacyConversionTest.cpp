#include "migration/MigrationData.h"

#include "FontLanguages.h"
#include "LegacyFolder.h"
#include "TestRoot.h"
#include "fonts/FontManagerImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

// "name/internal name/TYPE/active/visible" of each model, in list order.
std::vector<std::string> Summary(const std::vector<ReadingPresetModel>& models)
{
    std::vector<std::string> lines;
    for (const ReadingPresetModel& model : models) {
        lines.push_back(model.name_ + "/" + model.internal_name_ + "/" +
                        PresetTypeName(model.preset_type_, model.built_in_type_) + "/" +
                        (model.active_ ? "active" : "-") + "/" + (model.visible_ ? "visible" : "hidden"));
    }
    return lines;
}

class LegacyConversionTest : public ::testing::Test {
protected:
    LegacyConversionTest() : legacy_(root_.path() + "/prefs/"), fonts_(std::make_shared<FontManagerImpl>(3)) {}

    // The migration result for the current user `userId` (the guest's for
    // "GUEST").
    std::map<MigrationUser, std::vector<ReadingPresetModel>> Convert(const std::string& userId = "GUEST")
    {
        ConfigDataReader reader(legacy_.path());
        return CreateMigrationData(reader, fonts_, userId, userId == "GUEST" ? 3 : 1);
    }

    std::vector<ReadingPresetModel> ListOf(const std::string& userId, const std::string& currentUser = "GUEST")
    {
        auto result = Convert(currentUser);
        const auto found = result.find(MigrationUser(userId));
        if (found == result.end()) {
            ADD_FAILURE() << "no entry for " << userId;
            return {};
        }
        return found->second;
    }

    TestRoot root_;
    LegacyFolder legacy_;
    std::shared_ptr<FontManagerImpl> fonts_;
};

TEST_F(LegacyConversionTest, ActiveBuiltInWithOwnGlobalsBecomesAnActiveCustomPreset)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"standard","fontSizeIndex":3,"marginIndex":0,
                                 "hasClock":true})");
    legacy_.ActivePreset("GUEST", "standard");
    LegacyFolder::Globals globals;
    globals.autocrop = true;
    legacy_.ReaderGlobals("GUEST", globals);

    LibraryLog log;
    const std::vector<ReadingPresetModel> list = ListOf("GUEST");
    const std::string printed = log.Take();
    ASSERT_EQ(Summary(list), (std::vector<std::string>{"Standard/standard/STANDARD/-/visible",
                                                       "Custom/custom/CUSTOM/active/visible"}));
    EXPECT_TRUE(list[0].values_.empty());
    EXPECT_EQ(list[0].id_, 0);
    const ReadingPresetModel& custom = list[1];
    EXPECT_EQ(custom.built_in_type_, BuiltInType::INVALID);
    EXPECT_EQ(ModelValue<ToggleStatus>(custom, AaSettingType::CROP_MARGINS), ToggleStatus::ON);
    EXPECT_EQ(ModelValue<int>(custom, AaSettingType::FONT_SIZE), 3);
    EXPECT_EQ(ModelValue<PageMarginModeType>(custom, AaSettingType::PAGE_MARGIN_MODE), PageMarginModeType::WIDE);
    EXPECT_EQ(ModelValue<ToggleStatus>(custom, AaSettingType::READING_CLOCK), ToggleStatus::ON);
    EXPECT_EQ(ModelValue<ToggleStatus>(custom, AaSettingType::FIT_TO_SCREEN), ToggleStatus::OFF);
    EXPECT_TRUE(Contains(printed, "ConvertDataToPresetModel user GUEST"));
    EXPECT_TRUE(Contains(printed, "Preset standard, active preset standard"));
    EXPECT_TRUE(Contains(printed, "To create new custom theme from standard"));
    EXPECT_TRUE(Contains(printed, "Adding preset standard to list"));
}

TEST_F(LegacyConversionTest, ActiveBuiltInAtDefaultsStaysActiveWithoutCustom)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"standard","fontSizeIndex":3})");
    legacy_.Preset("b.json", R"({"presetInternalName":"lowVision","isShown":false})");
    legacy_.ActivePreset("GUEST", "standard");
    legacy_.ReaderGlobals("GUEST", LegacyFolder::Globals());
    EXPECT_EQ(Summary(ListOf("GUEST")), (std::vector<std::string>{"Standard/standard/STANDARD/active/visible",
                                                                   "Low Vision/lowVision/LOW_VISION/-/hidden"}));
}

TEST_F(LegacyConversionTest, CustomMadeFromTheActiveBuiltInReplacesTheLegacyCustom)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"custom","presetDisplayName":"Mine","fontSizeIndex":7})");
    legacy_.Preset("b.json", R"({"presetInternalName":"standard","fontSizeIndex":2})");
    legacy_.ActivePreset("GUEST", "standard");
    LegacyFolder::Globals globals;
    globals.animate = true;
    legacy_.ReaderGlobals("GUEST", globals);

    const std::vector<ReadingPresetModel> list = ListOf("GUEST");
    ASSERT_EQ(Summary(list), (std::vector<std::string>{"Standard/standard/STANDARD/-/visible",
                                                       "Custom/custom/CUSTOM/active/visible"}));
    EXPECT_EQ(ModelValue<int>(list[1], AaSettingType::FONT_SIZE), 2);
    EXPECT_EQ(ModelValue<ToggleStatus>(list[1], AaSettingType::ANIMATION), ToggleStatus::ON);
}

TEST_F(LegacyConversionTest, OnlyTheFirstLegacyCustomBecomesAModel)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"custom","presetDisplayName":"First","fontSizeIndex":1})");
    legacy_.Preset("b.json", R"({"presetInternalName":"custom","presetDisplayName":"Second","fontSizeIndex":2})");
    legacy_.Preset("c.json", R"({"presetInternalName":"theme1","presetDisplayName":"Blue","isShown":false})");
    legacy_.ActivePreset("GUEST", "theme1");
    const std::vector<ReadingPresetModel> list = ListOf("GUEST");
    ASSERT_EQ(Summary(list), (std::vector<std::string>{"First/custom/CUSTOM/-/visible",
                                                       "Blue/theme1/USER_DEFINED/active/hidden"}));
    EXPECT_EQ(ModelValue<int>(list[0], AaSettingType::FONT_SIZE), 1);
}

TEST_F(LegacyConversionTest, ValuesOfAPresetFileAndTheUsersPreferences)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"theme1","boldIndex":2,"lineSpacingIndex":2,
                                 "orientationIndex":1,"readingProgress":3})");
    legacy_.Put("language_layer.preferences", "isEnabled=true\ntargetLang=zh_CN\npinyin.isEnabled=false\n");
    legacy_.Put("book_mentions.preferences", "isEnabled=false\n");
    const std::vector<ReadingPresetModel> list = ListOf("GUEST");
    ASSERT_EQ(list.size(), 1u);
    const ReadingPresetModel& model = list[0];
    // An index the file does not hold: a size is left out, a mode written
    // as INVALID.
    EXPECT_EQ(ModelValue<int>(model, AaSettingType::FONT_SIZE), std::nullopt);
    EXPECT_EQ(ModelValue<JustificationModeType>(model, AaSettingType::JUSTIFICATION_MODE),
              JustificationModeType::INVALID);
    EXPECT_EQ(ModelValue<int>(model, AaSettingType::FONT_BOLDNESS), 2);
    EXPECT_EQ(ModelValue<LineSpacingModeType>(model, AaSettingType::LINE_SPACING_MODE), LineSpacingModeType::WIDE);
    EXPECT_EQ(ModelValue<PageOrientationModeType>(model, AaSettingType::PAGE_ORIENTATION_MODE),
              PageOrientationModeType::LANDSCAPE);
    EXPECT_EQ(ModelValue<ReadingProgressModeType>(model, AaSettingType::READING_PROGRESS_MODE),
              ReadingProgressModeType::LOCATION);
    EXPECT_EQ(ModelValue<ToggleStatus>(model, AaSettingType::GLOSSA), ToggleStatus::ON);
    EXPECT_EQ(ModelValue<LanguageForHintsType>(model, AaSettingType::LANGUAGE_FOR_HINTS),
              LanguageForHintsType::INVALID);
    EXPECT_EQ(ModelValue<ToggleStatus>(model, AaSettingType::PINYIN), ToggleStatus::OFF);
    EXPECT_EQ(ModelValue<ToggleStatus>(model, AaSettingType::BOOK_MENTIONS), ToggleStatus::OFF);
    EXPECT_EQ(ModelValue<ToggleStatus>(model, AaSettingType::MULTI_CHOICE_HINTS), ToggleStatus::INVALID);
    // Without a reader global file every fixed-layout value is INVALID.
    EXPECT_EQ(ModelValue<ToggleStatus>(model, AaSettingType::FIT_TO_SCREEN), ToggleStatus::INVALID);
    EXPECT_EQ(ModelValue<ToggleStatus>(model, AaSettingType::CROP_MARGINS), ToggleStatus::INVALID);
}

TEST_F(LegacyConversionTest, FitToScreenIsShowOriginalTurnedRound)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"theme1"})");
    for (const bool showOriginal : {true, false}) {
        LegacyFolder::Globals globals;
        globals.show_original = showOriginal;
        legacy_.ReaderGlobals("GUEST", globals);
        const std::vector<ReadingPresetModel> list = ListOf("GUEST");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(ModelValue<ToggleStatus>(list[0], AaSettingType::FIT_TO_SCREEN),
                  showOriginal ? ToggleStatus::OFF : ToggleStatus::ON);
    }
}

TEST_F(LegacyConversionTest, HintLanguageFromTheTargetLanguage)
{
    legacy_.Preset("a.json", R"({"presetInternalName":"theme1"})");
    const std::map<std::string, LanguageForHintsType> cases = {
        {"en", LanguageForHintsType::ENGLISH},
        {"zh", LanguageForHintsType::CHINESE},
        {"zh_CN", LanguageForHintsType::INVALID},
        {"EN", LanguageForHintsType::INVALID},
    };
    for (const auto& c : cases) {
        legacy_.Put("language_layer.preferences", "targetLang=" + c.first + "\n");
        const std::vector<ReadingPresetModel> list = ListOf("GUEST");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(ModelValue<LanguageForHintsType>(list[0], AaSettingType::LANGUAGE_FOR_HINTS), c.second) << c.first;
    }
}

TEST_F(LegacyConversionTest, FontIdsByLanguageUpToThePublisherFont)
{
    // In tag order: "ar" is added, "de" finds the maker's bold face outside
    // every language list, "en" asks for the book's own font, after which
    // nothing more is added; "fr" is unknown and only logged.
    legacy_.Preset("a.json", R"({"presetInternalName":"theme1","fontLangMap":{
        "ja":"tbmincho","ar":"sakkal kitab","en":"embedded_font","de":"zentro solen bold","ab":"no such font"}})");
    LibraryLog log;
    const std::vector<ReadingPresetModel> list = ListOf("GUEST");
    const std::string printed = log.Take();
    ASSERT_EQ(list.size(), 1u);
    const long long arabic = fonts_->GetFontIdForName("sakkal kitab", "ar");
    const long long bold = fonts_->SolenBoldFontInfo().font_id;
    ASSERT_NE(arabic, -1);
    ASSERT_NE(bold, -1);
    EXPECT_TRUE(list[0].use_publisher_font_);
    EXPECT_EQ(list[0].font_ids_, (std::map<std::string, long long>{{"FONT_ID_ar", arabic}, {"FONT_ID_de", bold}}));
    EXPECT_TRUE(Contains(printed, "GetFontIdForName lang:latin name:no such font, id:-1, invalid:-1")) << printed;
    EXPECT_TRUE(Contains(printed, "Adding font map entry to preset: lang: FONT_ID_ar, id: " + std::to_string(arabic)));
}

TEST_F(LegacyConversionTest, UserWithoutReaderFilesTakesTheGuests)
{
    legacy_.Household({"U1"});
    legacy_.Preset("a.json", R"({"presetInternalName":"theme1","presetDisplayName":"Blue"})");
    legacy_.Preset("b.json", R"({"presetInternalName":"theme2","presetDisplayName":"Green"})");
    legacy_.ActivePreset("GUEST", "theme2");
    LegacyFolder::Globals globals;
    globals.autocrop = true;
    legacy_.ReaderGlobals("GUEST", globals);

    auto result = Convert("U1");
    ASSERT_EQ(result.size(), 2u);
    const std::vector<ReadingPresetModel>& user = result.at(MigrationUser("U1"));
    EXPECT_EQ(Summary(user), (std::vector<std::string>{"Blue/theme1/USER_DEFINED/-/visible",
                                                       "Green/theme2/USER_DEFINED/active/visible"}));
    EXPECT_EQ(ModelValue<ToggleStatus>(user[1], AaSettingType::CROP_MARGINS), ToggleStatus::ON);

    // The user's own files win over the guest's.
    legacy_.ActivePreset("U1", "theme1");
    EXPECT_EQ(Summary(ListOf("U1", "U1")), (std::vector<std::string>{"Blue/theme1/USER_DEFINED/active/visible",
                                                                      "Green/theme2/USER_DEFINED/-/visible"}));
}

TEST_F(LegacyConversionTest, NoPresetFolderGivesEveryUserAnEmptyList)
{
    legacy_.Household({"U1", "U2"});
    const auto result = Convert("U1");
    ASSERT_EQ(result.size(), 3u);
    for (const auto& entry : result) {
        EXPECT_TRUE(entry.second.empty()) << entry.first.id;
    }
}

TEST(ReaderGlobalsTest, DiffersFromDefaults)
{
    struct Case {
        const char* name;
        ToggleStatus ReaderGlobals::*field;
        ToggleStatus value;
        bool differs;
    };
    const Case cases[] = {
        {"animate on", &ReaderGlobals::animate, ToggleStatus::ON, true},
        {"animate off", &ReaderGlobals::animate, ToggleStatus::OFF, false},
        {"page refresh on", &ReaderGlobals::page_refresh, ToggleStatus::ON, true},
        {"show original off", &ReaderGlobals::show_original, ToggleStatus::OFF, true},
        {"show original on", &ReaderGlobals::show_original, ToggleStatus::ON, false},
        {"virtual panel on", &ReaderGlobals::virtual_panel, ToggleStatus::ON, true},
        {"spread off", &ReaderGlobals::double_page_spread, ToggleStatus::OFF, true},
        {"autocrop on", &ReaderGlobals::autocrop, ToggleStatus::ON, true},
        {"autocrop off", &ReaderGlobals::autocrop, ToggleStatus::OFF, false},
    };
    EXPECT_FALSE(ReaderGlobals().DiffersFromDefaults()) << "INVALID differs from nothing";
    for (const Case& c : cases) {
        ReaderGlobals globals;
        globals.*c.field = c.value;
        EXPECT_EQ(globals.DiffersFromDefaults(), c.differs) << c.name;
    }
}

} // namespace
} // namespace presets
} // namespace psdk
