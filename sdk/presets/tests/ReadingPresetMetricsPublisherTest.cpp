#include "ReadingPresetMetricsPublisher.h"

#include "ReadingPresetImpl.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include "AbsentRuleBook.h"
#include "RuleBookTestSupport.h"
#include "FontTestSupport.h"
#include "TestRoot.h"
#include "fonts/ReadingFontListConfig.h"
#include "fonts/ReadingFontListConfigEink.h"
#include "testing/FakeMetricsClient.h"
#include "testing/StubReadingPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using pndk::metrics::Payload;
using psdk::testing::FakeMetricsClient;
using psdk::testing::StubReadingPreset;
using Type = AaSettingType;

// Binds the fake sink before any test asks for the process-wide emitter,
// with "PSDK_UNIT_TEST" out of the environment (it silences presets).
class BoundFakeSink : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::unsetenv("PSDK_UNIT_TEST");
        ASSERT_NE(nullptr, FakeMetricsClient::Bound()) << "the metrics emitter was made before the fake sink";
    }
};
const auto* const kBoundFakeSink = ::testing::AddGlobalTestEnvironment(new BoundFakeSink);

// A record as one line: name and version, then each kind's properties in
// the order added ("string modifier=user int new_value=3 bool
// is_snapshot=0").
std::string Describe(const Payload& payload)
{
    std::ostringstream out;
    out << payload.getSchemaName() << " v" << payload.getSchemaVersion();
    for (const auto& p : payload.getStrings()) {
        out << " string " << p.first << "=" << p.second;
    }
    for (const auto& p : payload.getInts()) {
        out << " int " << p.first << "=" << p.second;
    }
    for (const auto& p : payload.getLongs()) {
        out << " long " << p.first << "=" << p.second;
    }
    for (const auto& p : payload.getDoubles()) {
        out << " double " << p.first << "=" << p.second;
    }
    for (const auto& p : payload.getBools()) {
        out << " bool " << p.first << "=" << p.second;
    }
    return out.str();
}

std::vector<std::string> Describe(const std::vector<Payload>& records)
{
    std::vector<std::string> lines;
    for (const Payload& record : records) {
        lines.push_back(Describe(record));
    }
    return lines;
}

// The font-size ramp of the records' rule book: entries 2 and 3 are 9.0
// and 10.5, entry 4 is unset.
const char kFontSizes[] = R"({"OPTIONS": [7, 8, 9.0, 10.5, null]})";

// Two installed fonts, one for every language and one for two languages.
const char kUserFonts[] = R"({"families": [
  {"languages": ["all"], "hash": "101", "display_name": "Apple Garamond", "family_name": "apple garamond"},
  {"languages": ["en", "fr"], "hash": "102", "display_name": "zebra sans", "family_name": "zebra sans"}
]})";

class ReadingPresetMetricsPublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::ResetProcessCaches();
        sink_ = FakeMetricsClient::Bound();
        ASSERT_NE(nullptr, sink_);
        sink_->Clear();
    }
    void TearDown() override { testing::ResetProcessCaches(); }

    std::vector<std::string> Sent() const { return Describe(sink_->Records()); }

    // An e-paper rule book for an English book with the font-size ramp above.
    static std::shared_ptr<AaSettingsConfiguration> RuleBookWithRamp()
    {
        return RuleBook(OneSetting("FONT_SIZE", kFontSizes));
    }

    TestRoot root_;
    FakeMetricsClient* sink_ = nullptr;
    ReadingPresetMetricsPublisher publisher_;
    StubReadingPreset preset_{4};
};

TEST_F(ReadingPresetMetricsPublisherTest, RecordNamesAreDistinctAndOnePerSettingWithARecord)
{
    std::set<std::string> names{kThemesRecord, kThemesSavedRecord, kThemesHiddenOrShownRecord,
                                kSideloadedFontsRecord};
    std::vector<int> without;
    for (int type = 0; type <= static_cast<int>(Type::GLOSSA); ++type) {
        const char* name = SettingRecordName(static_cast<Type>(type));
        if (name == nullptr) {
            without.push_back(type);
        } else {
            names.insert(name);
        }
    }
    EXPECT_EQ((std::vector<int>{0, 21, 27, 37}), without);
    EXPECT_EQ(nullptr, SettingRecordName(static_cast<Type>(44)));
    EXPECT_EQ(nullptr, SettingRecordName(static_cast<Type>(-1)));
    EXPECT_EQ(44u, names.size());
    for (const std::string& name : names) {
        EXPECT_EQ(0u, name.rfind("pagora_aa_settings_", 0)) << name;
    }
}

TEST_F(ReadingPresetMetricsPublisherTest, BothConstructorsSendThroughTheBoundEmitterAndStartEnabled)
{
    ReadingPresetMetricsPublisher withClient(*sink_);
    EXPECT_TRUE(withClient.IsEnabled());
    EXPECT_TRUE(publisher_.IsEnabled());
    publisher_.SetEnabled(false);
    EXPECT_FALSE(publisher_.IsEnabled());

    // The flag is the senders' to test: emitting still sends.
    publisher_.EmitChangeMetric(kThemesRecord, "CUSTOM", "COMPACT", kUserModifier, false);
    withClient.EmitChangeMetric(kThemesSavedRecord, 1, 0, kUserModifier, false);
    EXPECT_EQ((std::vector<std::string>{
                  "pagora_aa_settings_themes v0 string prev_value=COMPACT string new_value=CUSTOM string "
                  "modifier=user bool is_snapshot=0",
                  "pagora_aa_settings_themes_saved v0 string modifier=user int prev_value=0 int new_value=1 bool "
                  "is_snapshot=0",
              }),
              Sent());
}

TEST_F(ReadingPresetMetricsPublisherTest, FontSizingRecordCarriesSizesAndIndexes)
{
    const auto book = RuleBookWithRamp();
    preset_.SetFontSizeIndex(2);
    // Whatever the caller says, this record is a user change with an int flag.
    publisher_.EmitSettingChange(Type::FONT_SIZE, 3, preset_, book, kBookContextModifier, true);

    const std::vector<Payload> records = sink_->Records();
    ASSERT_EQ(1u, records.size());
    const Payload& record = records[0];
    EXPECT_EQ("pagora_aa_settings_font_sizing", record.getSchemaName());
    EXPECT_EQ(0u, record.getSchemaVersion());
    EXPECT_EQ((std::vector<std::pair<std::string, double>>{{"prev_value", 9.0}, {"new_value", 10.5}}),
              record.getDoubles());
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"prev_value_index", 2}, {"new_value_index", 3}, {"is_snapshot", 0}}),
              record.getInts());
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"modifier", "user"}}), record.getStrings());
    EXPECT_TRUE(record.getBools().empty());
    EXPECT_TRUE(record.getLongs().empty());
}

TEST_F(ReadingPresetMetricsPublisherTest, FontSizingRecordNeedsTheRuleBookAndTwoSetSizes)
{
    const struct {
        const char* what;
        int previous;
        int next;
        bool ruleBookGone;
    } cases[] = {
        {"rule book gone", 2, 3, true},
        {"new index meets an unset size", 2, 4, false},
        {"previous index meets an unset size", 4, 3, false},
        {"new index past the ramp", 2, 5, false},
        {"previous index unset", -1, 3, false},
        {"negative new index", 2, -1, false},
    };
    for (const auto& c : cases) {
        std::shared_ptr<AaSettingsConfiguration> book = RuleBookWithRamp();
        const std::weak_ptr<AaSettingsConfiguration> weak = book;
        if (c.ruleBookGone) {
            book.reset();
        }
        StubReadingPreset preset;
        preset.SetFontSizeIndex(c.previous);
        publisher_.EmitSettingChange(Type::FONT_SIZE, c.next, preset, weak, kUserModifier, false);
        EXPECT_TRUE(sink_->Records().empty()) << c.what;
        sink_->Clear();
    }
}

TEST_F(ReadingPresetMetricsPublisherTest, ValueFormsOfTheSettingRecords)
{
    using Emit = std::function<void(ReadingPresetMetricsPublisher&, StubReadingPreset&,
                                    std::weak_ptr<AaSettingsConfiguration>)>;
    const long long futura = ReadingFontListConfig::FontIdForFamily("futura", FontType::SYSTEM);
    const std::string user = " string modifier=user";
    const std::string change = " bool is_snapshot=0";
    const auto ints = [](int previous, int next) {
        return " int prev_value=" + std::to_string(previous) + " int new_value=" + std::to_string(next);
    };
    const auto names = [&](const std::string& previous, const std::string& next) {
        return " string prev_value=" + previous + " string new_value=" + next + user + change;
    };
    const auto opacity = [](float previous, float next) -> Emit {
        return [=](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
            preset.SetReadingRulerOpacity(previous);
            p.EmitSettingChange(Type::READING_RULER_OPACITY, next, preset, book, kUserModifier, false);
        };
    };
    const auto toggle = [](Type type, ToggleStatus previous, ToggleStatus next) -> Emit {
        return [=](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
            if (previous != ToggleStatus::INVALID) {
                preset.model.SetValue(type, previous);
            }
            p.EmitSettingChange(type, next, preset, book, kUserModifier, false);
        };
    };
    const auto number = [](Type type, int previous, int next) -> Emit {
        return [=](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
            preset.model.SetValue<int>(type, previous);
            p.EmitSettingChange(type, next, preset, book, kUserModifier, false);
        };
    };
    const auto font = [](long long next) -> Emit {
        return [=](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
            preset.fontFamilyName = "palatino";
            p.EmitSettingChange(Type::FONT_ID, next, preset, book, kUserModifier, false);
        };
    };
    const struct {
        const char* what;
        Emit emit;
        std::string record;
        bool ruleBookGone;
    } cases[] = {
        {"opacity 0.5 to 0.75", opacity(0.5f, 0.75f),
         "pagora_aa_settings_reading_ruler_opacity v0" + user + ints(50, 75) + change, false},
        {"opacity 0.35 to 0.999, truncated", opacity(0.35f, 0.999f),
         "pagora_aa_settings_reading_ruler_opacity v0" + user + ints(35, 99) + change, false},
        {"opacity held as NaN", opacity(std::nanf(""), 0.5f),
         "pagora_aa_settings_reading_ruler_opacity v0" + user + ints(0, 50) + change, false},
        {"toggle OFF to ON", toggle(Type::ANIMATION, ToggleStatus::OFF, ToggleStatus::ON),
         "pagora_aa_settings_animations v0" + user + ints(0, 1) + change, false},
        {"toggle INVALID to OFF", toggle(Type::GLOSSA, ToggleStatus::INVALID, ToggleStatus::OFF),
         "pagora_aa_settings_glossa v0" + user + ints(0, 0) + change, false},
        {"toggle ON to OFF", toggle(Type::READING_RULER, ToggleStatus::ON, ToggleStatus::OFF),
         "pagora_aa_settings_reading_ruler_toggle v0" + user + ints(1, 0) + change, false},
        {"justification outside the enumeration",
         [](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
             preset.SetJustificationMode(JustificationModeType::JUSTIFIED);
             p.EmitSettingChange(Type::JUSTIFICATION_MODE, 7, preset, book, kUserModifier, false);
         },
         "pagora_aa_settings_alignment v0" + names("JUSTIFIED", ""), false},
        {"column mode from unset",
         [](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
             p.EmitSettingChange(Type::COLUMN_COUNT_MODE_BOOKS, 2, preset, book, kUserModifier, false);
         },
         "pagora_aa_settings_column_mode_v2 v0" + names("INVALID", "DOUBLE"), false},
        {"reading progress",
         [](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
             preset.SetReadingProgress(ReadingProgressModeType::TIME_LEFT);
             p.EmitSettingChange(Type::READING_PROGRESS_MODE, 2, preset, book, kUserModifier, false);
         },
         "pagora_aa_settings_reading_progress_mode v0" + names("TIME_LEFT", "PAGE_NUMBER"), false},
        {"PDF margins",
         [](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
             preset.SetPageMarginModePdf(PageMarginModeType::NARROW);
             p.EmitSettingChange(Type::PAGE_MARGIN_MODE_PDF, 3, preset, book, kUserModifier, false);
         },
         "pagora_aa_settings_margin_size_pdf v0" + names("NARROW", "WIDE"), false},
        {"brightness", number(Type::BRIGHTNESS, 4, -5),
         "pagora_aa_settings_brightness v0" + user + ints(4, -5) + change, false},
        {"contrast index", number(Type::CONTRAST, 1, 2),
         "pagora_aa_settings_contrast v0" + user + ints(1, 2) + change, false},
        {"boldness index", number(Type::FONT_BOLDNESS, 0, 1),
         "pagora_aa_settings_boldness v0" + user + ints(0, 1) + change, false},
        {"font offered", font(futura), "pagora_aa_settings_font v0" + names("palatino", "futura"), false},
        {"font not offered", font(999), "pagora_aa_settings_font v0" + names("palatino", ""), false},
        {"font with the rule book gone", font(futura), "pagora_aa_settings_font v0" + names("palatino", ""), true},
        {"snapshot arguments are passed on",
         [](ReadingPresetMetricsPublisher& p, StubReadingPreset& preset, auto book) {
             p.EmitSettingChange(Type::PINYIN, ToggleStatus::ON, preset, book, kBookContextModifier, true);
         },
         "pagora_aa_settings_pinyin v0 string modifier=bookContext" + ints(0, 1) + " bool is_snapshot=1", false},
    };
    for (const auto& c : cases) {
        std::shared_ptr<AaSettingsConfiguration> book = RuleBook("{}");
        const std::weak_ptr<AaSettingsConfiguration> weak = book;
        if (c.ruleBookGone) {
            book.reset();
        }
        StubReadingPreset preset;
        c.emit(publisher_, preset, weak);
        EXPECT_EQ((std::vector<std::string>{c.record}), Sent()) << c.what;
        sink_->Clear();
    }
}

TEST_F(ReadingPresetMetricsPublisherTest, SettingsWithoutARecordOrOfAnotherValueTypeSendNothing)
{
    const auto book = RuleBookWithRamp();
    preset_.SetFontSizeIndex(2);
    auto& p = publisher_;
    for (const Type type : {Type::AUTO_BRIGHTNESS, Type::HYPHENATION, Type::READING_PRESETS, Type::FONT_SIZE,
                            Type::BRIGHTNESS, Type::INVALID, static_cast<Type>(44)}) {
        p.EmitSettingChange(type, ToggleStatus::ON, preset_, book, kUserModifier, false);
    }
    for (const Type type : {Type::INVALID, Type::READING_RULER_OPACITY, Type::FONT_ID, Type::ANIMATION,
                            Type::AUTO_BRIGHTNESS, static_cast<Type>(44)}) {
        p.EmitSettingChange(type, 3, preset_, book, kUserModifier, false);
    }
    p.EmitSettingChange(Type::BRIGHTNESS, 0.5f, preset_, book, kUserModifier, false);
    p.EmitSettingChange(Type::FONT_SIZE, 3LL, preset_, book, kUserModifier, false);
    EXPECT_EQ(std::vector<std::string>(), Sent());
}

TEST_F(ReadingPresetMetricsPublisherTest, ThemesSnapshotThenSideloadedFontsSnapshot)
{
    WriteFile(root_.path() + kUserFontListPath, kUserFonts);
    auto active = std::make_shared<StubReadingPreset>(-4000);
    active->model.preset_type_ = PresetType::BUILT_IN;
    active->model.built_in_type_ = BuiltInType::LOW_VISION;
    std::shared_ptr<AaSettingsConfiguration> book = RuleBook("{}");

    publisher_.EmitThemesSnapshot(false, active, book);
    EXPECT_EQ((std::vector<std::string>{
                  "pagora_aa_settings_themes v0 string prev_value= string new_value=LOW_VISION string "
                  "modifier=bookContext bool is_snapshot=1",
                  "pagora_aa_settings_num_sideloaded_fonts v0 string modifier=bookContext int prev_value=0 int "
                  "new_value=3 bool is_snapshot=1",
              }),
              Sent());

    sink_->Clear();
    publisher_.EmitThemesSnapshot(true, active, book);
    publisher_.EmitThemesSnapshot(false, nullptr, book);
    publisher_.EmitThemesSnapshot(false, active, nullptr);
    EXPECT_EQ(std::vector<std::string>(), Sent());
}

TEST_F(ReadingPresetMetricsPublisherTest, SnapshotFromAnotherRuleBookSkipsTheFontsRecord)
{
    auto active = std::make_shared<StubReadingPreset>(7);
    active->model.preset_type_ = PresetType::CUSTOM;
    LibraryLog captured;
    publisher_.EmitThemesSnapshot(false, active, std::make_shared<AbsentRuleBook>());
    const std::string log = captured.Take();
    EXPECT_EQ((std::vector<std::string>{
                  "pagora_aa_settings_themes v0 string prev_value= string new_value=CUSTOM string "
                  "modifier=bookContext bool is_snapshot=1",
              }),
              Sent());
    EXPECT_TRUE(Contains(log, "ReadingPresetMetricsPublisher")) << log;
    EXPECT_TRUE(Contains(log, "WARN")) << log;
}

// A preset's first change sends the setting's record, made while the
// preset still shows the old value, then the themes record of the switch;
// a change of the custom preset sends the setting's record alone.
TEST_F(ReadingPresetMetricsPublisherTest, FirstChangeOfABuiltInPresetSendsTheSettingThenTheThemesRecord)
{
    pndk::db::KeyValueStorageOptions options;
    options.path = root_.path() + "/psdk-presets.db";
    options.table_name = "PSDKPresets";
    options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
    const auto store = std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
    store->SetValue(0, "ACTIVE", -2000);
    store->SetValue(-2000, "TYPE", 1);
    store->SetValue(-2000, "BUILT_IN_TYPE", 2);
    std::shared_ptr<AaSettingsConfigurationImpl> ruleBook = RuleBook(OneSetting("BRIGHTNESS", R"({"DEFAULT": 10})"));
    const auto metrics = std::make_shared<ReadingPresetMetricsPublisher>();
    ReadingPresetImpl preset(-2000, store, ruleBook, {}, EnglishBook(), metrics, true);

    ASSERT_TRUE(preset.SetBrightness(4));
    EXPECT_EQ((std::vector<std::string>{
                  "pagora_aa_settings_brightness v0 string modifier=user int prev_value=10 int new_value=4 bool "
                  "is_snapshot=0",
                  "pagora_aa_settings_themes v0 string prev_value=COMPACT string new_value=CUSTOM string "
                  "modifier=user bool is_snapshot=0",
              }),
              Sent());

    sink_->Clear();
    ASSERT_TRUE(preset.SetBrightness(5));
    ASSERT_TRUE(preset.SetBrightness(5));
    EXPECT_EQ(1u, Sent().size());
    metrics->SetEnabled(false);
    ASSERT_TRUE(preset.SetBrightness(6));
    EXPECT_EQ(1u, Sent().size());
}

} // namespace
} // namespace presets
} // namespace psdk
