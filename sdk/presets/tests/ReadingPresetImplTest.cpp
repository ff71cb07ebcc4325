#include "PresetStoreSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Type = AaSettingType;

class ReadingPresetIdentityTest : public PresetStoreTest {};

TEST_F(ReadingPresetIdentityTest, ReadsNothingUntilAskedAndKeepsTheName)
{
    const auto preset = Preset(5);
    // Written after construction: a preset that read at construction
    // would not see it.
    Write(5, "NAME", "Large");
    EXPECT_EQ("Large", preset->Name());
    Write(5, "NAME", "Renamed elsewhere");
    EXPECT_EQ("Large", preset->Name());
    EXPECT_EQ(5, preset->Id());
}

TEST_F(ReadingPresetIdentityTest, TypeAsksAgainWhileZeroThenKeepsIt)
{
    const auto preset = Preset(5);
    EXPECT_EQ(PresetType::INVALID, preset->Type());
    EXPECT_EQ(BuiltInType::INVALID, preset->BuiltInType());
    Write(5, "TYPE", "3");
    Write(5, "BUILT_IN_TYPE", "4");
    EXPECT_EQ(PresetType::USER_DEFINED, preset->Type());
    EXPECT_EQ(BuiltInType::LARGE, preset->BuiltInType());
    Write(5, "TYPE", "2");
    Write(5, "BUILT_IN_TYPE", "5");
    EXPECT_EQ(PresetType::USER_DEFINED, preset->Type());
    EXPECT_EQ(BuiltInType::LARGE, preset->BuiltInType());
}

TEST_F(ReadingPresetIdentityTest, FlagsAreReadAtEveryCall)
{
    const auto preset = Preset(5);
    EXPECT_FALSE(preset->Visible());
    EXPECT_FALSE(preset->UsePublisherFont());
    Write(5, "VISIBLE", "1");
    Write(5, "USE_PUBLISHER_FONT", "1");
    EXPECT_TRUE(preset->Visible());
    EXPECT_TRUE(preset->UsePublisherFont());
    store_->DeleteRecordsById(5);
    EXPECT_FALSE(preset->Visible());
    EXPECT_FALSE(preset->UsePublisherFont());
}

TEST_F(ReadingPresetIdentityTest, SettersShortCircuitOnlyWhereTheyCompare)
{
    const auto preset = Preset(5);
    Write(5, "TYPE", "3");
    Write(5, "BUILT_IN_TYPE", "1");
    Write(5, "NAME", "Mine");
    Write(5, "VISIBLE", "1");
    ASSERT_EQ(PresetType::USER_DEFINED, preset->Type());
    ASSERT_EQ(BuiltInType::DEFAULT, preset->BuiltInType());
    ASSERT_EQ("Mine", preset->Name());
    ASSERT_TRUE(preset->Visible());
    store_->DeleteRecordsById(5);

    // The held value: true, nothing written.
    EXPECT_TRUE(preset->SetType(PresetType::USER_DEFINED));
    EXPECT_TRUE(preset->SetBuiltInType(BuiltInType::DEFAULT));
    EXPECT_TRUE(preset->SetName("Mine"));
    EXPECT_FALSE(Has(5, "TYPE"));
    EXPECT_FALSE(Has(5, "BUILT_IN_TYPE"));
    EXPECT_FALSE(Has(5, "NAME"));

    // The flags and the time are written whatever is held.
    EXPECT_TRUE(preset->SetVisible(true));
    EXPECT_TRUE(preset->SetUsePublisherFont(false));
    EXPECT_TRUE(preset->SetCreationTime(1700000000123LL));
    EXPECT_EQ("1", Read(5, "VISIBLE"));
    EXPECT_EQ("0", Read(5, "USE_PUBLISHER_FONT"));
    EXPECT_EQ("1700000000123", Read(5, "CREATION_TIME"));

    // A new value is held and written.
    EXPECT_TRUE(preset->SetType(PresetType::CUSTOM));
    EXPECT_TRUE(preset->SetBuiltInType(BuiltInType::INVALID));
    EXPECT_TRUE(preset->SetName("Custom"));
    EXPECT_EQ("2", Read(5, "TYPE"));
    EXPECT_EQ("0", Read(5, "BUILT_IN_TYPE"));
    EXPECT_EQ("Custom", Read(5, "NAME"));
    EXPECT_EQ(PresetType::CUSTOM, preset->Type());

    // The active state lives in the manager's record only.
    EXPECT_TRUE(preset->SetActive(true));
    EXPECT_TRUE(preset->Active());
    EXPECT_FALSE(Has(5, "ACTIVE"));
}

TEST_F(ReadingPresetIdentityTest, CreationTimeIsReadAfreshAndKeptWhenAbsent)
{
    const auto preset = Preset(5);
    EXPECT_EQ(-1, preset->CreationTime());
    Write(5, "CREATION_TIME", "1700000000000");
    EXPECT_EQ(1700000000000LL, preset->CreationTime());
    store_->DeleteRecordsById(5);
    EXPECT_EQ(1700000000000LL, preset->CreationTime());
}

TEST_F(ReadingPresetIdentityTest, StoreGoneAnswersWhatIsHeldAndRefusesWrites)
{
    const auto preset = Preset(5);
    Write(5, "NAME", "Large");
    Write(5, "VISIBLE", "1");
    ASSERT_EQ("Large", preset->Name());
    ASSERT_TRUE(preset->Visible());
    Close();

    EXPECT_EQ("Large", preset->Name());
    EXPECT_EQ(PresetType::INVALID, preset->Type());
    EXPECT_EQ(BuiltInType::INVALID, preset->BuiltInType());
    EXPECT_TRUE(preset->Visible());
    EXPECT_EQ(-1, preset->CreationTime());

    EXPECT_FALSE(preset->SetType(PresetType::CUSTOM));
    EXPECT_FALSE(preset->SetBuiltInType(BuiltInType::LARGE));
    EXPECT_FALSE(preset->SetName("Other"));
    EXPECT_FALSE(preset->SetVisible(false));
    EXPECT_FALSE(preset->SetUsePublisherFont(true));
    EXPECT_FALSE(preset->SetCreationTime(1));
    EXPECT_EQ(PresetType::INVALID, preset->Type());
    EXPECT_EQ("Large", preset->Name());
    EXPECT_TRUE(preset->Visible());

    EXPECT_TRUE(preset->SetName("Large"));
    EXPECT_TRUE(preset->SetId(5));
    EXPECT_FALSE(preset->SetId(6));
    EXPECT_EQ(5, preset->Id());
    EXPECT_TRUE(preset->SetActive(true));
}

TEST_F(ReadingPresetIdentityTest, SetIdKeepsWhatIsHeld)
{
    const auto preset = Preset(5);
    Write(5, "NAME", "Five");
    Write(6, "NAME", "Six");
    ASSERT_EQ("Five", preset->Name());
    preset->SetValue(Type::FONT_SIZE, 4);

    EXPECT_TRUE(preset->SetId(6));
    EXPECT_EQ(6, preset->Id());
    EXPECT_EQ("Five", preset->Name());
    EXPECT_EQ(4, Cached(*preset, Type::FONT_SIZE, -1));
}

TEST_F(ReadingPresetIdentityTest, SwitchStorageEmptiesTheCacheAndReadsTheNewStore)
{
    const auto preset = Preset(5);
    Write(5, "NAME", "Old user");
    ASSERT_EQ("Old user", preset->Name());
    preset->SetValue(Type::FONT_SIZE, 4);
    preset->font_ids_["FONT_ID_en"] = 12;

    pndk::db::KeyValueStorageOptions options;
    options.path = root_.path() + "/7psdk-presets.db";
    options.table_name = "PSDKPresets";
    options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
    const auto other = std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
    other->SetValue(5, "NAME", std::string("New user"));

    preset->SwitchStorage(other, 5);
    EXPECT_EQ(5, preset->Id());
    EXPECT_TRUE(preset->values_.empty());
    EXPECT_TRUE(preset->font_ids_.empty());
    EXPECT_EQ("New user", preset->Name());

    preset->SwitchStorage(store_, 9);
    EXPECT_EQ(9, preset->Id());
    EXPECT_EQ("", preset->Name());
}

TEST_F(ReadingPresetIdentityTest, UpdateUsePublisherFontComparesWithTheBooksPublisherFont)
{
    UseRuleBook("{}", EnglishBook(0x01));
    const auto preset = Preset(5, EnglishBook(0x01));
    const long long publisherFont = ruleBook_->PublisherFontId();

    preset->UpdateUsePublisherFont(publisherFont);
    EXPECT_EQ("1", Read(5, "USE_PUBLISHER_FONT"));
    preset->UpdateUsePublisherFont(publisherFont + 1);
    EXPECT_EQ("0", Read(5, "USE_PUBLISHER_FONT"));

    ruleBook_.reset();
    preset->UpdateUsePublisherFont(publisherFont);
    EXPECT_EQ("0", Read(5, "USE_PUBLISHER_FONT"));
}

TEST_F(ReadingPresetIdentityTest, ModelConstructorKeepsTheModelsFontsAndReadsNothing)
{
    ReadingPresetModel model(8);
    model.name_ = "Imported";
    model.preset_type_ = PresetType::USER_DEFINED;
    model.SetValue(Type::FONT_SIZE, 2);
    model.font_ids_["FONT_ID_en"] = 3;
    model.font_ids_loaded_ = true;
    Write(8, "NAME", "Stored");

    ReadingPresetImpl preset(std::move(model), {{"FONT_ID_en", 4}, {"FONT_ID_ja", 5}}, store_, ruleBook_,
                             publisher_, EnglishBook(), nullptr, false);
    EXPECT_EQ(8, preset.Id());
    EXPECT_EQ("Imported", preset.Name());
    EXPECT_EQ(2, Cached(preset, Type::FONT_SIZE, -1));
    EXPECT_FALSE(preset.font_ids_loaded_);
    EXPECT_EQ((std::map<std::string, long long>{{"FONT_ID_en", 3}, {"FONT_ID_ja", 5}}), preset.font_ids_);
    EXPECT_TRUE(model.values_.empty());

    ReadingPresetModel bare(9);
    bare.name_ = "Bare";
    ReadingPresetImpl withoutFonts(std::move(bare), store_, ruleBook_, publisher_, EnglishBook(), nullptr, false);
    EXPECT_EQ("Bare", withoutFonts.Name());
    EXPECT_TRUE(withoutFonts.font_ids_.empty());
}

TEST_F(ReadingPresetIdentityTest, DestroyingAPresetWritesNothing)
{
    {
        const auto preset = Preset(5);
        preset->name_ = "Held only";
        preset->preset_type_ = PresetType::CUSTOM;
        preset->SetValue(Type::FONT_SIZE, 4);
        preset->font_ids_["FONT_ID_en"] = 12;
    }
    EXPECT_FALSE(store_->HasId(5));
}

struct KeyCase {
    std::string key;
    int setting;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.key; }

std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info)
{
    std::string name = info.param.key.empty() ? "Empty" : info.param.key;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class SettingTypeForStoreKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SettingTypeForStoreKeyTest, NamesTheSetting)
{
    EXPECT_EQ(GetParam().setting, static_cast<int>(ReadingPresetImpl::SettingTypeForStoreKey(GetParam().key)));
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingTypeForStoreKeyTest,
                         ::testing::Values(KeyCase{"FONT_ID", 8}, KeyCase{"FONT_ID_ja", 8},
                                           KeyCase{"FONT_ID_zh-hant", 8}, KeyCase{"FONT_SIZE", 5},
                                           KeyCase{"font_size", 5}, KeyCase{"Font_Size", -1},
                                           KeyCase{"INVALID", 0}, KeyCase{"GLOSSA", 43}, KeyCase{"NAME", -1},
                                           KeyCase{"", -1}),
                         KeyCaseName);

TEST(ReadingPresetKeysTest, StripsTheFontIdPrefixOnlyFromFontKeys)
{
    std::string key = "FONT_ID_zh-hant";
    EXPECT_TRUE(ReadingPresetImpl::StripFontIdKeyPrefix(key));
    EXPECT_EQ("zh-hant", key);

    key = "FONT_SIZE";
    EXPECT_FALSE(ReadingPresetImpl::StripFontIdKeyPrefix(key));
    EXPECT_EQ("FONT_SIZE", key);
    key = "FONT_ID";
    EXPECT_FALSE(ReadingPresetImpl::StripFontIdKeyPrefix(key));
    EXPECT_EQ("FONT_ID", key);
}

TEST(ReadingPresetKeysTest, StoreKeysFollowTheBook)
{
    ReadingPresetImpl english(1, {}, {}, {}, Book(1, 11, "en-US"), nullptr, false);
    EXPECT_EQ("FONT_ID_en", english.StoreKeyForSetting(AaSettingType::FONT_ID));
    EXPECT_EQ("FONT_ID_en", english.FontIdKeyForBook());
    EXPECT_EQ("FONT_SIZE", english.StoreKeyForSetting(AaSettingType::FONT_SIZE));
    EXPECT_EQ("READING_RULER_OPACITY", english.StoreKeyForSetting(AaSettingType::READING_RULER_OPACITY));

    ReadingPresetImpl chinese(1, {}, {}, {}, Book(1, 11, "zh_Hant"), nullptr, false);
    EXPECT_EQ("FONT_ID_zh-Hant", chinese.StoreKeyForSetting(AaSettingType::FONT_ID));
}

TEST(ReadingPresetKeysTest, PeriodicalContentIsMagazineNewspaperOrPeriodical)
{
    for (int content = 0; content <= 11; ++content) {
        ReadingPresetImpl preset(1, {}, {}, {}, Book(1, content, "en"), nullptr, false);
        EXPECT_EQ(content == 6 || content == 8 || content == 9, preset.IsPeriodicalContent()) << content;
    }
}

class ReadingPresetNotificationTest : public PresetStoreTest {};

TEST_F(ReadingPresetNotificationTest, ViewChangeAnnouncesTheViewSettingsOnce)
{
    const auto preset = Preset(5);
    preset->OnViewContextChanged();
    EXPECT_EQ((std::vector<std::vector<int>>{{5, 6, 7, 13}}), log_->calls);

    publisher_.reset();
    preset->OnViewContextChanged();
    EXPECT_EQ(1u, log_->calls.size());
}

std::string Dependents(const std::string& setting, const std::string& names)
{
    return "\"" + setting + "\": {\"DEPENDENTS\": [" + names + "], \"VARIANT\": \"A\", \"VARIANTS\": {\"A\": {}}}";
}

std::vector<int> Numbers(const std::vector<AaSettingType>& types)
{
    std::vector<int> numbers;
    for (const AaSettingType type : types) {
        numbers.push_back(static_cast<int>(type));
    }
    return numbers;
}

TEST_F(ReadingPresetNotificationTest, AllDependentsKeepsRepeatsOfAnAcyclicGraph)
{
    // FONT_SIZE -> [JUSTIFICATION_MODE, LINE_SPACING_MODE], JUSTIFICATION_MODE -> [LINE_SPACING_MODE].
    UseRuleBook("{" + Dependents("FONT_SIZE", "\"JUSTIFICATION_MODE\", \"LINE_SPACING_MODE\"") + ", " +
                Dependents("JUSTIFICATION_MODE", "\"LINE_SPACING_MODE\"") + "}");
    // The rule book reads the lists while it resolves.
    ruleBook_->ParseConfiguration();
    const auto preset = Preset(5);
    EXPECT_EQ((std::vector<int>{9, 11, 11}), Numbers(preset->AllDependents(AaSettingType::FONT_SIZE)));
    EXPECT_EQ((std::vector<int>{11}), Numbers(preset->AllDependents(AaSettingType::JUSTIFICATION_MODE)));
    EXPECT_TRUE(preset->AllDependents(AaSettingType::LINE_SPACING_MODE).empty());

    ruleBook_.reset();
    EXPECT_TRUE(preset->AllDependents(AaSettingType::FONT_SIZE).empty());
}

TEST_F(ReadingPresetNotificationTest, AllDependentsEndsOnACycle)
{
    UseRuleBook("{" + Dependents("FONT_SIZE", "\"JUSTIFICATION_MODE\"") + ", " +
                Dependents("JUSTIFICATION_MODE", "\"FONT_SIZE\"") + ", " + Dependents("CONTRAST", "\"CONTRAST\"") +
                "}");
    ruleBook_->ParseConfiguration();
    const auto preset = Preset(5);
    EXPECT_EQ((std::vector<int>{9, 5}), Numbers(preset->AllDependents(AaSettingType::FONT_SIZE)));
    EXPECT_EQ((std::vector<int>{3}), Numbers(preset->AllDependents(AaSettingType::CONTRAST)));
}

} // namespace
} // namespace presets
} // namespace psdk
