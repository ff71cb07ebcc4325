#include "PresetStoreSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Type = AaSettingType;

// FONT_SIZE is a preset setting with its own COMPACT default; ANIMATION is
// shared between presets.
const char kLoadRuleBook[] = R"({
  "FONT_SIZE": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 3, "COMPACT": 1}}},
  "ANIMATION": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": false, "COMPACT": true}}}
})";

class ReadingPresetLoadTest : public PresetStoreTest {
protected:
    ReadingPresetLoadTest() { UseRuleBook(kLoadRuleBook); }
};

struct SourceCase {
    const char* name;
    int presetType;
    std::optional<std::string> lastUsed; // "LAST_USED_NON_BUILT_IN" of record 0
    bool record7HasAnimation;
    bool defaultsOnly;
    int fontSize;          // expected FONT_SIZE in the cache, -1 none
    ToggleStatus animation; // expected ANIMATION, INVALID none
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class LoadSourceTest : public ReadingPresetLoadTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(LoadSourceTest, TakesEachSettingFromItsSource)
{
    const SourceCase& c = GetParam();
    Write(-2000, "TYPE", std::to_string(c.presetType));
    Write(-2000, "BUILT_IN_TYPE", "2"); // COMPACT
    Write(-2000, "FONT_SIZE", "5");
    Write(-2000, "ANIMATION", "1");
    if (c.lastUsed) {
        Write(0, "LAST_USED_NON_BUILT_IN", *c.lastUsed);
    }
    Write(7, "FONT_SIZE", "6");
    if (c.record7HasAnimation) {
        Write(7, "ANIMATION", "1");
    }
    const auto preset = Preset(-2000);
    // Held before the load, unlike DEFAULT's OFF: a source that lacks the
    // setting leaves it.
    if (!c.record7HasAnimation) {
        preset->SetValue(Type::ANIMATION, ToggleStatus::ON);
    }

    preset->LoadValues({}, c.defaultsOnly);
    EXPECT_EQ(c.fontSize, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_EQ(c.animation, Cached(*preset, Type::ANIMATION, ToggleStatus::INVALID));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LoadSourceTest,
    ::testing::Values(
        // Built-in: its own setting from its built-in default, the shared one
        // from DEFAULT unless a last used preset exists.
        SourceCase{"BuiltInNoLastUsed", 1, std::nullopt, true, false, 1, ToggleStatus::OFF},
        SourceCase{"BuiltInLastUsedZero", 1, std::string("0"), true, false, 1, ToggleStatus::OFF},
        SourceCase{"BuiltInLastUsedNone", 1, std::string("19229"), true, false, 1, ToggleStatus::OFF},
        SourceCase{"BuiltInLastUsed", 1, std::string("7"), true, false, 1, ToggleStatus::ON},
        // Record 7 lacks ANIMATION: the cache keeps what it held.
        SourceCase{"BuiltInLastUsedLacksIt", 1, std::string("7"), false, false, 1, ToggleStatus::ON},
        // Custom and user-defined: their own record only.
        SourceCase{"Custom", 2, std::string("7"), true, false, 5, ToggleStatus::ON},
        SourceCase{"UserDefined", 3, std::nullopt, true, false, 5, ToggleStatus::ON},
        // Fallback and no type: nothing, unless defaults only.
        SourceCase{"Fallback", 4, std::string("7"), true, false, -1, ToggleStatus::INVALID},
        SourceCase{"NoType", 0, std::string("7"), true, false, -1, ToggleStatus::INVALID},
        SourceCase{"FallbackDefaultsOnly", 4, std::string("7"), true, true, 3, ToggleStatus::OFF},
        SourceCase{"CustomDefaultsOnly", 2, std::string("7"), true, true, 3, ToggleStatus::OFF}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST_F(ReadingPresetLoadTest, LoadsTheIdentityAndClearsWhatTheRecordLacks)
{
    Write(5, "NAME", "Evening");
    Write(5, "TYPE", "3");
    Write(5, "VISIBLE", "TRUE");
    Write(5, "FONT_SIZE", "4");
    Write(5, "ANIMATION", "1");
    const auto preset = Preset(5);
    preset->use_publisher_font_ = true;
    preset->built_in_type_ = BuiltInType::LARGE;

    preset->LoadValues({Type::FONT_SIZE}, false);
    EXPECT_EQ("Evening", preset->name_);
    EXPECT_EQ(PresetType::USER_DEFINED, preset->preset_type_);
    EXPECT_EQ(BuiltInType::INVALID, preset->built_in_type_);
    EXPECT_TRUE(preset->visible_);
    EXPECT_FALSE(preset->use_publisher_font_);
    EXPECT_TRUE(preset->font_ids_loaded_);
    // Only what was asked for.
    EXPECT_EQ(4, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_EQ(1u, preset->values_.size());
}

TEST_F(ReadingPresetLoadTest, StoreGoneLoadsDefaultsOnlyWhenAskedTo)
{
    Write(5, "NAME", "Evening");
    Write(5, "TYPE", "2");
    Write(5, "FONT_SIZE", "4");
    const auto preset = Preset(5);
    preset->name_ = "Held";
    Close();

    preset->LoadValues({}, false);
    EXPECT_EQ("", preset->name_);
    EXPECT_EQ(PresetType::INVALID, preset->preset_type_);
    EXPECT_FALSE(preset->visible_);
    EXPECT_TRUE(preset->values_.empty());

    preset->LoadValues({}, true);
    EXPECT_EQ(3, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_EQ(ToggleStatus::OFF, Cached(*preset, Type::ANIMATION, ToggleStatus::INVALID));
}

TEST_F(ReadingPresetLoadTest, RuleBookGoneLoadsOnlyWhatIsNamed)
{
    Write(5, "TYPE", "2");
    Write(5, "FONT_SIZE", "4");
    const auto preset = Preset(5);
    ruleBook_.reset();
    preset->LoadValues({}, false);
    EXPECT_TRUE(preset->values_.empty());

    preset->LoadValues({Type::FONT_SIZE}, false);
    EXPECT_EQ(4, Cached(*preset, Type::FONT_SIZE, -1));
    // The defaults are stored unset.
    preset->LoadValues({Type::ANIMATION, Type::READING_RULER_OPACITY}, true);
    EXPECT_EQ(ToggleStatus::INVALID, Cached(*preset, Type::ANIMATION, ToggleStatus::ON));
    EXPECT_EQ(-1.0f, Cached(*preset, Type::READING_RULER_OPACITY, 0.0f));
}

TEST_F(ReadingPresetLoadTest, AWrongSourceIsLoggedAndSkipped)
{
    Write(5, "FONT_SIZE", "4");
    const auto preset = Preset(5);
    LibraryLog log;
    preset->PullValuesFromDatabase({{Type::FONT_SIZE, 0}, {Type::ANIMATION, 2}}, 0);
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "ReadingPresetImpl:PullValuesFromDatabase"));
    EXPECT_TRUE(Contains(printed,
                         "PullValuesFromDatabase should not be called with source type: 2 , for setting: ANIMATION"))
        << printed;
    EXPECT_EQ(4, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_EQ(1u, preset->values_.size());
}

TEST_F(ReadingPresetLoadTest, FontIdsAreReadOncePerRecordAndSkipMinusOne)
{
    Write(5, "TYPE", "2");
    Write(5, "FONT_ID_en", "0x1F");
    Write(5, "FONT_ID_ja", "-1");
    Write(5, "FONT_ID_zh-hant", "017");
    Write(5, "FONT_IDx", "4");
    const auto preset = Preset(5);
    preset->font_ids_["FONT_ID_zh-hant"] = 99;

    preset->LoadValues({Type::FONT_SIZE}, false);
    EXPECT_EQ((std::map<std::string, long long>{{"FONT_ID_en", 31}, {"FONT_ID_zh-hant", 99}}), preset->font_ids_);

    Write(5, "FONT_ID_de", "8");
    preset->LoadValues({Type::FONT_SIZE}, false);
    EXPECT_EQ(0u, preset->font_ids_.count("FONT_ID_de"));
}

struct DefaultCase {
    const char* name;
    std::string member; // the DEFAULT member's JSON, empty for none
    int toggle;         // ANIMATION's default as a number
    int lineSpacing;    // LINE_SPACING_MODE's default as a number
    int fontSize;       // FONT_SIZE's default
};

void PrintTo(const DefaultCase& c, std::ostream* out) { *out << c.name; }

class BuiltInDefaultTest : public PresetStoreTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(BuiltInDefaultTest, ConvertsTheMember)
{
    const DefaultCase& c = GetParam();
    const std::string variant = c.member.empty() ? "{\"OTHER\": 1}" : "{\"DEFAULT\": " + c.member + "}";
    UseRuleBook("{\"ANIMATION\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " + variant +
                "}}, \"LINE_SPACING_MODE\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " + variant +
                "}}, \"FONT_SIZE\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " + variant + "}}}");
    const auto preset = Preset(5);
    EXPECT_EQ(c.toggle,
              static_cast<int>(preset->BuiltInDefault<ToggleStatus>(Type::ANIMATION, BuiltInType::DEFAULT)));
    EXPECT_EQ(c.lineSpacing, static_cast<int>(preset->BuiltInDefault<LineSpacingModeType>(
                                 Type::LINE_SPACING_MODE, BuiltInType::DEFAULT)));
    EXPECT_EQ(c.fontSize, preset->BuiltInDefault<int>(Type::FONT_SIZE, BuiltInType::DEFAULT));
    EXPECT_EQ(static_cast<long long>(c.fontSize),
              preset->BuiltInDefault<long long>(Type::FONT_SIZE, BuiltInType::DEFAULT));
}

INSTANTIATE_TEST_SUITE_P(Members, BuiltInDefaultTest,
                         ::testing::Values(DefaultCase{"Absent", "", 0, 0, -1},
                                           DefaultCase{"Null", "null", 0, 0, -1},
                                           DefaultCase{"True", "true", 1, 0, 0},
                                           DefaultCase{"False", "false", 2, 0, 0},
                                           // Only JSON true is on.
                                           DefaultCase{"One", "1", 2, 0, 1},
                                           DefaultCase{"Member", "\"WIDE\"", 2, 3, 0},
                                           DefaultCase{"LowerCase", "\"wide\"", 2, 3, 0},
                                           DefaultCase{"NoMember", "\"Wide\"", 2, 0, 0},
                                           DefaultCase{"Unknown", "\"HUGE\"", 2, 0, 0}),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PresetStoreTest, BuiltInDefaultWithoutRuleBookIsUnset)
{
    const auto preset = Preset(5);
    EXPECT_EQ(-1, preset->BuiltInDefault<int>(Type::FONT_SIZE, BuiltInType::DEFAULT));
    EXPECT_EQ(-1.0f, preset->BuiltInDefault<float>(Type::READING_RULER_OPACITY, BuiltInType::DEFAULT));
    EXPECT_EQ(-1LL, preset->BuiltInDefault<long long>(Type::FONT_ID, BuiltInType::DEFAULT));
    EXPECT_EQ(ToggleStatus::INVALID, preset->BuiltInDefault<ToggleStatus>(Type::ANIMATION, BuiltInType::DEFAULT));
    EXPECT_EQ(PageColorModeType::INVALID,
              preset->BuiltInDefault<PageColorModeType>(Type::PAGE_COLOR_MODE, BuiltInType::DEFAULT));
}

class ReadingPresetPushTest : public PresetStoreTest {};

TEST_F(ReadingPresetPushTest, WritesTheStoredTextFormsAndSkipsUnsetValues)
{
    {
        const auto preset = Preset(5);
        preset->use_publisher_font_ = true;
        preset->visible_ = false;
        preset->creation_time_ = 1700000000000LL;
        preset->active_ = true;
        preset->internal_name_ = "custom";
        preset->SetValue(Type::BRIGHTNESS, -1);                  // unset: skipped
        preset->SetValue(Type::CONTRAST, 2);                     // "%d"
        preset->SetValue(Type::READING_RULER_OPACITY, 0.25f);    // "%f"
        preset->SetValue(Type::PAGE_COLOR_MODE, PageColorModeType::SEPIA);
        preset->SetValue(Type::LINE_SPACING_MODE, LineSpacingModeType::INVALID); // skipped
        preset->SetValue(Type::ANIMATION, ToggleStatus::OFF);
        preset->SetValue(Type::GLOSSA, ToggleStatus::INVALID);    // skipped
        preset->SetValue(Type::FONT_ID, 31LL);                     // never under "FONT_ID"
        preset->values_[Type::FONT_SIZE] = std::make_shared<AaSettingData<float>>(4.0f); // wrong type: skipped
        preset->font_ids_ = {{"FONT_ID_ja", 0x20}, {"FONT_ID_en", 31}};
        preset->PushValuesToDatabase();
        EXPECT_FALSE(store_->InTransaction());
    }
    Close();

    const std::vector<Row> expected{
        {5, "ANIMATION", "2"},
        {5, "CONTRAST", "2"},
        {5, "FONT_ID_en", "31"},
        {5, "FONT_ID_ja", "32"},
        {5, "PAGE_COLOR_MODE", "3"},
        {5, "READING_RULER_OPACITY", "0.250000"},
        {5, "USE_PUBLISHER_FONT", "1"},
        {5, "VISIBLE", "0"},
    };
    EXPECT_EQ(expected, FileRows(path_));
}

TEST_F(ReadingPresetPushTest, WritesTheIdentityThatIsSetAndNoUnsetValue)
{
    const auto preset = Preset(5);
    preset->name_ = "Evening";
    preset->preset_type_ = PresetType::BUILT_IN;
    preset->built_in_type_ = BuiltInType::LARGE;
    preset->visible_ = true;
    preset->SetValue(Type::READING_RULER_OPACITY, -1.0f);
    preset->SetValue(Type::FONT_SIZE, -1);
    preset->SetValue(Type::ANIMATION, ToggleStatus::INVALID);
    preset->PushValuesToDatabase(store_);
    Close();

    const std::vector<Row> expected{
        {5, "BUILT_IN_TYPE", "4"},
        {5, "NAME", "Evening"},
        {5, "TYPE", "1"},
        {5, "USE_PUBLISHER_FONT", "0"},
        {5, "VISIBLE", "1"},
    };
    EXPECT_EQ(expected, FileRows(path_));
}

TEST_F(ReadingPresetPushTest, FontIdsGoOutOnlyWhenAFontIsHeld)
{
    const auto preset = Preset(5);
    preset->SetValue(Type::FONT_ID, -1LL);
    preset->PushValuesToDatabase();
    EXPECT_FALSE(Has(5, "FONT_ID"));

    preset->font_ids_["FONT_ID_en"] = 7;
    preset->PushValuesToDatabase();
    EXPECT_EQ("7", Read(5, "FONT_ID_en"));
    EXPECT_FALSE(Has(5, "FONT_ID"));
}

TEST_F(ReadingPresetPushTest, StoreGoneWritesNothingAndAnOpenTransactionStaysOpen)
{
    const auto preset = Preset(5);
    preset->SetValue(Type::CONTRAST, 2);
    ASSERT_TRUE(store_->BeginTransaction());
    preset->PushValuesToDatabase();
    // Joined the caller's transaction and left it to the caller.
    EXPECT_TRUE(store_->InTransaction());
    EXPECT_TRUE(store_->EndTransaction());
    EXPECT_EQ("2", Read(5, "CONTRAST"));

    const auto orphan = Preset(6);
    orphan->SetValue(Type::CONTRAST, 2);
    orphan->PushValuesToDatabase(std::weak_ptr<pndk::db::KeyValueStorage>());
    Close();
    orphan->PushValuesToDatabase();
    EXPECT_EQ((std::vector<Row>{{5, "CONTRAST", "2"}, {5, "USE_PUBLISHER_FONT", "0"}, {5, "VISIBLE", "0"}}),
              FileRows(path_));
}

TEST_F(ReadingPresetPushTest, PushedPresetReadsBackEqual)
{
    UseRuleBook(kLoadRuleBook);
    {
        const auto preset = Preset(5);
        preset->name_ = "Evening";
        preset->preset_type_ = PresetType::USER_DEFINED;
        preset->SetValue(Type::FONT_SIZE, 4);
        preset->SetValue(Type::ANIMATION, ToggleStatus::ON);
        preset->font_ids_["FONT_ID_en"] = 12;
        preset->PushValuesToDatabase();
    }
    Close();
    Open();
    const auto reread = Preset(5);
    reread->LoadValues({}, false);
    EXPECT_EQ("Evening", reread->name_);
    EXPECT_EQ(PresetType::USER_DEFINED, reread->preset_type_);
    EXPECT_EQ(4, Cached(*reread, Type::FONT_SIZE, -1));
    EXPECT_EQ(ToggleStatus::ON, Cached(*reread, Type::ANIMATION, ToggleStatus::INVALID));
    EXPECT_EQ(12, reread->font_ids_["FONT_ID_en"]);
}

TEST_F(ReadingPresetLoadTest, MalformedRecordsAreReadAndLeftAsTheyAre)
{
    UseRuleBook(R"({
      "FONT_SIZE": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 3}}},
      "ANIMATION": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": false}}},
      "CONTRAST": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 2}}}
    })");
    Write(5, "TYPE", "abc");
    Write(5, "NAME", "Odd");
    Write(5, "FONT_SIZE", "9");
    Write(6, "TYPE", "2");
    Write(6, "FONT_SIZE", "12abc");
    Write(6, "ANIMATION", "");
    Write(6, "CONTRAST", "lots");
    Write(6, "NOT_A_SETTING", "4");
    Write(6, "FONT_ID_en", "zz");
    Write(6, "VISIBLE", "maybe");
    Close();
    const std::vector<Row> before = FileRows(path_);
    Open();

    const auto odd = Preset(5);
    odd->LoadValues({}, false);
    EXPECT_EQ("Odd", odd->name_);
    EXPECT_EQ(PresetType::INVALID, odd->preset_type_);
    EXPECT_TRUE(odd->values_.empty());

    const auto broken = Preset(6);
    broken->LoadValues({Type::FONT_SIZE, Type::ANIMATION, Type::CONTRAST, Type::FONT_ID}, false);
    EXPECT_EQ(12, Cached(*broken, Type::FONT_SIZE, -1));
    EXPECT_EQ(ToggleStatus::INVALID, Cached(*broken, Type::ANIMATION, ToggleStatus::ON));
    EXPECT_EQ(0, Cached(*broken, Type::CONTRAST, -1));
    EXPECT_EQ(0LL, Cached(*broken, Type::FONT_ID, -1LL));
    EXPECT_EQ((std::map<std::string, long long>{{"FONT_ID_en", 0}}), broken->font_ids_);
    EXPECT_FALSE(broken->visible_);
    EXPECT_EQ(4u, broken->values_.size());

    Close();
    EXPECT_EQ(before, FileRows(path_));
}

// FONT_SIZE and LINE_SPACING_MODE are preset settings with COMPACT
// defaults, ANIMATION is shared; FONT_SIZE brings JUSTIFICATION_MODE along
// and FONT_ID (offered nowhere) FONT_BOLDNESS.
const char kSwitchRuleBook[] = R"({
  "FONT_SIZE": {"DEPENDENTS": ["JUSTIFICATION_MODE"], "VARIANT": "A",
                "VARIANTS": {"A": {"DEFAULT": 3, "COMPACT": 1}}},
  "LINE_SPACING_MODE": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": "NORMAL", "COMPACT": "NARROW"}}},
  "ANIMATION": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": false}}},
  "FONT_ID": {"DEPENDENTS": ["FONT_BOLDNESS"], "VARIANT": "NONE", "VARIANTS": {}}
})";

class ReadingPresetSwitchTest : public PresetStoreTest {
protected:
    ReadingPresetSwitchTest()
    {
        UseRuleBook(kSwitchRuleBook);
        Write(-2000, "TYPE", "1");
        Write(-2000, "BUILT_IN_TYPE", "2");
    }

    void WriteCustom(int id, const std::string& fontSize, const std::string& lineSpacing,
                     const std::string& animation)
    {
        Write(id, "TYPE", "2");
        Write(id, "FONT_SIZE", fontSize);
        Write(id, "LINE_SPACING_MODE", lineSpacing);
        Write(id, "ANIMATION", animation);
    }
};

TEST_F(ReadingPresetSwitchTest, ToABuiltInPresetAnnouncesTheChangedSettingsOnce)
{
    WriteCustom(12, "4", "3", "1");
    Write(0, "LAST_USED_NON_BUILT_IN", "7");
    Write(7, "ANIMATION", "2");
    const auto preset = Preset(12);

    EXPECT_TRUE(preset->SwitchToPreset(-2000));
    EXPECT_EQ(-2000, preset->Id());
    EXPECT_EQ(1, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_EQ(LineSpacingModeType::NARROW, Cached(*preset, Type::LINE_SPACING_MODE, LineSpacingModeType::INVALID));
    // The shared entry stayed and was overwritten in place, so it counts as
    // unchanged and is not announced.
    EXPECT_EQ(ToggleStatus::OFF, Cached(*preset, Type::ANIMATION, ToggleStatus::INVALID));
    EXPECT_EQ((std::vector<std::vector<int>>{{5, 9, 11}}), log_->calls);
}

TEST_F(ReadingPresetSwitchTest, ToAnEqualPresetAnnouncesNothing)
{
    WriteCustom(12, "4", "3", "1");
    WriteCustom(13, "4", "3", "1");
    const auto preset = Preset(12);
    EXPECT_TRUE(preset->SwitchToPreset(13));
    EXPECT_EQ(13, preset->Id());
    EXPECT_TRUE(log_->calls.empty());
}

TEST_F(ReadingPresetSwitchTest, APublisherFontFlagAloneAnnouncesTheFont)
{
    WriteCustom(12, "4", "3", "1");
    WriteCustom(13, "4", "3", "1");
    Write(13, "USE_PUBLISHER_FONT", "1");
    const auto preset = Preset(12);
    EXPECT_TRUE(preset->SwitchToPreset(13));
    EXPECT_EQ((std::vector<std::vector<int>>{{4, 8}}), log_->calls);
}

TEST_F(ReadingPresetSwitchTest, ToACustomPresetDropsWhatTheRecordLacks)
{
    WriteCustom(12, "4", "3", "1");
    Write(13, "TYPE", "2");
    Write(13, "FONT_SIZE", "2");
    const auto preset = Preset(12);
    EXPECT_TRUE(preset->SwitchToPreset(13));
    EXPECT_EQ(2, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_EQ(0u, preset->values_.count(Type::ANIMATION));
    // Only settings the new record holds are announced.
    EXPECT_EQ((std::vector<std::vector<int>>{{5, 9}}), log_->calls);
}

TEST_F(ReadingPresetSwitchTest, WithoutPublisherStillSwitches)
{
    WriteCustom(12, "4", "3", "1");
    WriteCustom(13, "2", "3", "1");
    const auto preset = Preset(12);
    publisher_.reset();
    EXPECT_TRUE(preset->SwitchToPreset(13));
    EXPECT_EQ(13, preset->Id());
    EXPECT_EQ(2, Cached(*preset, Type::FONT_SIZE, -1));
    EXPECT_TRUE(log_->calls.empty());
}

} // namespace
} // namespace presets
} // namespace psdk
