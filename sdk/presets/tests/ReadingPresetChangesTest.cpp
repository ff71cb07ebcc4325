#include "PresetStoreSupport.h"

#include "ReadingPresetsManagerImpl.h"
#include "ReadingPresetsManagerInstance.h"
#include "fonts/ReadingFontListConfig.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Type = AaSettingType;
using Calls = std::vector<std::string>;

// Every observer call, in order: "settings 5 9", "list", "info -2000 1".
class CallLog : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override { calls.push_back("list"); }
    void OnPresetInfoChanged(const std::vector<int>& ids) override { calls.push_back("info" + Join(ids)); }
    void OnAaSettingsChanged(const std::vector<AaSettingType>& types) override
    {
        std::vector<int> numbers;
        for (const AaSettingType type : types) {
            numbers.push_back(static_cast<int>(type));
        }
        calls.push_back("settings" + Join(numbers));
    }

    Calls calls;

private:
    static std::string Join(const std::vector<int>& numbers)
    {
        std::string text;
        for (const int number : numbers) {
            text += " " + std::to_string(number);
        }
        return text;
    }
};

class ThrowingObserver : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override { throw std::runtime_error("list"); }
    void OnPresetInfoChanged(const std::vector<int>&) override { throw std::runtime_error("info"); }
    void OnAaSettingsChanged(const std::vector<AaSettingType>&) override { throw std::runtime_error("settings"); }
};

std::string Setting(const std::string& setting, const std::string& variant)
{
    return "\"" + setting + "\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " + variant + "}}";
}

// Five font sizes (COMPACT's default index 1), the preset list supported,
// and JUSTIFICATION_MODE -> [LINE_SPACING_MODE, FONT_SIZE],
// LINE_SPACING_MODE -> [FONT_SIZE].
std::string RuleBookText(bool presetsSupported = true)
{
    std::string text = "{" + Setting("FONT_SIZE", R"({"OPTIONS": [8, 9, 10, 11, 12], "DEFAULT": 2, "COMPACT": 1})") +
                       ", " + Setting("BRIGHTNESS", R"({"DEFAULT": 10})") +
                       R"(, "JUSTIFICATION_MODE": {"DEPENDENTS": ["LINE_SPACING_MODE", "FONT_SIZE"],
                             "VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": "JUSTIFIED"}}},
                           "LINE_SPACING_MODE": {"DEPENDENTS": ["FONT_SIZE"], "VARIANT": "A",
                             "VARIANTS": {"A": {"DEFAULT": "NORMAL"}}})";
    if (presetsSupported) {
        text += ", " + Setting("READING_PRESETS", R"({"DEFAULT": true})");
    }
    return text + "}";
}

class ReadingPresetChangesTest : public PresetStoreTest {
protected:
    ReadingPresetChangesTest()
    {
        testing::ResetProcessCaches();
        publisher_->AddObserver(calls_);
        UseRuleBook(RuleBookText());
        // What the manager writes: its own record and the built-in presets.
        Write(0, "ACTIVE", "-2000");
        for (const auto& builtIn : {std::make_pair(-2000, 2), std::make_pair(-1000, 3)}) {
            Write(builtIn.first, "TYPE", "1");
            Write(builtIn.first, "BUILT_IN_TYPE", std::to_string(builtIn.second));
            Write(builtIn.first, "NAME", builtIn.first == -2000 ? "Compact" : "Standard");
            Write(builtIn.first, "VISIBLE", "1");
        }
    }
    ~ReadingPresetChangesTest() override { testing::ResetProcessCaches(); }

    std::shared_ptr<ReadingPresetImpl> Themed(int id, const BookContext& book = EnglishBook())
    {
        return std::make_shared<ReadingPresetImpl>(id, store_, ruleBook_, publisher_, book, nullptr, true);
    }
    std::shared_ptr<ReadingPresetImpl> Custom(int id = 1, const BookContext& book = EnglishBook())
    {
        Write(id, "TYPE", "2");
        Write(id, "NAME", "Custom");
        Write(0, "CUSTOM", std::to_string(id));
        return Themed(id, book);
    }

    std::shared_ptr<CallLog> calls_ = std::make_shared<CallLog>();
};

TEST_F(ReadingPresetChangesTest, UnchangedValueWritesAndAnnouncesNothing)
{
    Write(1, "FONT_SIZE", "2");
    const auto preset = Custom();
    ASSERT_EQ(2, preset->FontSizeIndex());
    store_->DeleteRecord(1, "FONT_SIZE");
    EXPECT_TRUE(preset->SetFontSizeIndex(2));
    EXPECT_FALSE(Has(1, "FONT_SIZE"));
    EXPECT_TRUE(calls_->calls.empty());

    ASSERT_TRUE(preset->SetFontSizeIndex(3));
    ASSERT_EQ(1u, calls_->calls.size());
    EXPECT_TRUE(preset->SetFontSizeIndex(3));
    EXPECT_EQ(1u, calls_->calls.size());
}

TEST_F(ReadingPresetChangesTest, OnlyTheIndexSettingsAreChecked)
{
    Write(1, "FONT_SIZE", "2");
    const auto preset = Custom();
    EXPECT_FALSE(preset->SetFontSizeIndex(5));
    EXPECT_FALSE(preset->SetFontSizeIndex(-1));
    EXPECT_EQ("2", Read(1, "FONT_SIZE"));
    EXPECT_TRUE(calls_->calls.empty());
    EXPECT_TRUE(preset->SetFontSizeIndex(4));
    EXPECT_EQ("4", Read(1, "FONT_SIZE"));
    EXPECT_EQ(4, preset->FontSizeIndex());

    EXPECT_TRUE(preset->SetBrightness(-5));
    EXPECT_EQ("-5", Read(1, "BRIGHTNESS"));
    EXPECT_TRUE(preset->SetJustificationMode(static_cast<JustificationModeType>(7)));
    EXPECT_EQ("7", Read(1, "JUSTIFICATION_MODE"));
    EXPECT_EQ(7, static_cast<int>(preset->JustificationMode()));
    EXPECT_TRUE(preset->SetReadingRulerOpacity(0.25f));
    EXPECT_EQ("0.250000", Read(1, "READING_RULER_OPACITY"));
    EXPECT_TRUE(preset->SetGlossa(ToggleStatus::ON));
    EXPECT_EQ("1", Read(1, "GLOSSA"));

    // Without a rule book no index is checked.
    ruleBook_.reset();
    EXPECT_TRUE(preset->SetContrastIndex(40));
    EXPECT_EQ("40", Read(1, "CONTRAST"));
}

TEST_F(ReadingPresetChangesTest, ACustomPresetChangesInPlace)
{
    const auto preset = Custom();
    EXPECT_TRUE(preset->SetBrightness(3));
    EXPECT_EQ("3", Read(1, "BRIGHTNESS"));
    EXPECT_EQ((Calls{"settings 1"}), calls_->calls);
    EXPECT_EQ("-2000", Read(0, "ACTIVE"));
    EXPECT_EQ(1, preset->Id());
}

TEST_F(ReadingPresetChangesTest, FirstChangeOfABuiltInPresetMakesTheCustomPreset)
{
    const std::vector<Row> compact = {{-2000, "BUILT_IN_TYPE", "2"},
                                      {-2000, "NAME", "Compact"},
                                      {-2000, "TYPE", "1"},
                                      {-2000, "VISIBLE", "1"}};
    const auto preset = Themed(-2000);
    ASSERT_EQ(1, preset->FontSizeIndex());
    ASSERT_TRUE(preset->SetFontSizeIndex(3));

    EXPECT_EQ((Calls{"settings 5", "list"}), calls_->calls);
    EXPECT_EQ(1, preset->Id());
    EXPECT_EQ(PresetType::CUSTOM, preset->Type());
    EXPECT_EQ(BuiltInType::INVALID, preset->BuiltInType());
    EXPECT_EQ("1", Read(0, "CUSTOM"));
    EXPECT_EQ("1", Read(0, "ACTIVE"));
    EXPECT_EQ("Custom", Read(1, "NAME"));
    EXPECT_EQ("2", Read(1, "TYPE"));
    EXPECT_EQ("0", Read(1, "BUILT_IN_TYPE"));
    EXPECT_EQ("3", Read(1, "FONT_SIZE"));
    // Every configured setting as the preset showed it.
    EXPECT_EQ("10", Read(1, "BRIGHTNESS"));
    EXPECT_EQ("1", Read(1, "READING_PRESETS"));

    Close();
    std::vector<Row> rows = FileRows(path_);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& row) { return std::get<0>(row) != -2000; }),
               rows.end());
    EXPECT_EQ(compact, rows);
}

TEST_F(ReadingPresetChangesTest, LaterChangesReuseTheCustomRecord)
{
    const auto preset = Themed(-2000);
    ASSERT_TRUE(preset->SetFontSizeIndex(3));
    Write(0, "ACTIVE", "-1000");
    preset->SwitchToPreset(-1000);
    calls_->calls.clear();

    ASSERT_TRUE(preset->SetFontSizeIndex(4));
    EXPECT_EQ((Calls{"settings 5", "info -1000 1"}), calls_->calls);
    EXPECT_EQ(1, preset->Id());
    EXPECT_EQ("4", Read(1, "FONT_SIZE"));
    EXPECT_EQ("1", Read(0, "ACTIVE"));
    EXPECT_EQ("1", Read(0, "CUSTOM"));
    EXPECT_FALSE(store_->HasId(2));
}

TEST_F(ReadingPresetChangesTest, AUserDefinedPresetKeepsItsValues)
{
    Write(7, "TYPE", "3");
    Write(7, "NAME", "Mine");
    Write(7, "FONT_SIZE", "2");
    const auto preset = Themed(7);
    ASSERT_TRUE(preset->SetFontSizeIndex(0));
    EXPECT_EQ(8, preset->Id());
    EXPECT_EQ("2", Read(7, "FONT_SIZE"));
    EXPECT_EQ("Mine", Read(7, "NAME"));
    EXPECT_EQ("3", Read(7, "TYPE"));
    EXPECT_EQ("0", Read(8, "FONT_SIZE"));
    EXPECT_EQ("8", Read(0, "CUSTOM"));
}

TEST_F(ReadingPresetChangesTest, TheCustomRecordNeverTakesAnIdBelowOne)
{
    // Only the built-in record left: NewId is -1999.
    store_->DeleteRecordsById(0);
    store_->DeleteRecordsById(-1000);
    const auto preset = Themed(-2000);
    ASSERT_TRUE(preset->SetBrightness(4));
    EXPECT_EQ(1, preset->Id());
    EXPECT_EQ("1", Read(0, "CUSTOM"));
    EXPECT_EQ("Compact", Read(-2000, "NAME"));

    // An empty store: NewId is 0, the manager's own record.
    store_->DeleteAllRecords();
    const auto empty = Themed(-2000);
    ASSERT_TRUE(empty->SetBrightness(4));
    EXPECT_EQ(1, empty->Id());
    EXPECT_EQ("1", Read(0, "CUSTOM"));
    EXPECT_EQ("Custom", Read(1, "NAME"));
    EXPECT_FALSE(Has(0, "NAME"));
}

TEST_F(ReadingPresetChangesTest, WithoutThePresetListTheSwitchIsSilent)
{
    UseRuleBook(RuleBookText(false));
    const auto preset = Themed(-2000);
    ASSERT_TRUE(preset->SetBrightness(4));
    EXPECT_EQ((Calls{"settings 1"}), calls_->calls);
    EXPECT_EQ("1", Read(0, "ACTIVE"));
}

TEST_F(ReadingPresetChangesTest, DependentsAreAnnouncedOnceAscending)
{
    ruleBook_->ParseConfiguration();
    const auto preset = Custom();
    ASSERT_TRUE(preset->SetJustificationMode(JustificationModeType::NOT_JUSTIFIED));
    EXPECT_EQ((Calls{"settings 5 9 11"}), calls_->calls);
}

TEST_F(ReadingPresetChangesTest, StoreGoneRefusesWithoutTrace)
{
    const auto preset = Custom();
    Close();
    EXPECT_FALSE(preset->SetBrightness(4));
    EXPECT_FALSE(preset->SetFontId(5));
    EXPECT_TRUE(calls_->calls.empty());
    EXPECT_EQ(-1, Cached(*preset, Type::BRIGHTNESS, -1));
    EXPECT_EQ(1, preset->Id());
    EXPECT_FALSE(Themed(-2000)->MakeCustom());
}

TEST_F(ReadingPresetChangesTest, PublisherFontIsChosenAgainAndLeavesTheBookFontAlone)
{
    UseRuleBook(RuleBookText(), EnglishBook(0x01));
    const long long futura = ReadingFontListConfig::FontIdForFamily("futura", FontType::SYSTEM);
    Write(1, "FONT_ID_en", std::to_string(futura));
    const auto preset = Custom(1, EnglishBook(0x01));
    const long long publisherFont = ruleBook_->PublisherFontId();

    EXPECT_TRUE(preset->SetFontId(publisherFont));
    EXPECT_EQ("1", Read(1, "USE_PUBLISHER_FONT"));
    EXPECT_EQ(std::to_string(futura), Read(1, "FONT_ID_en"));
    EXPECT_EQ(publisherFont, preset->FontId());
    EXPECT_TRUE(preset->SetFontId(publisherFont));
    EXPECT_EQ((Calls{"settings 8", "settings 8"}), calls_->calls);

    // The same id as the book's font still clears the flag.
    EXPECT_TRUE(preset->SetFontId(futura));
    EXPECT_EQ("0", Read(1, "USE_PUBLISHER_FONT"));
    EXPECT_EQ(3u, calls_->calls.size());
    EXPECT_EQ(futura, preset->FontId());
    EXPECT_EQ(futura, preset->font_ids_.at("FONT_ID_en"));
}

TEST_F(ReadingPresetChangesTest, PublisherFontFailureIsLogged)
{
    UseRuleBook(RuleBookText(), EnglishBook(0x01));
    const auto preset = Custom(1, EnglishBook(0x01));
    const long long publisherFont = ruleBook_->PublisherFontId();
    Close();
    LibraryLog log;
    EXPECT_FALSE(preset->SetFontId(publisherFont));
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "PublisherFont")) << printed;
    EXPECT_TRUE(Contains(printed, "Error setting publisher font to storage")) << printed;
    // An ordinary font is still noted for the book, though it is refused.
    EXPECT_FALSE(preset->SetFontId(42));
    EXPECT_EQ(42, preset->font_ids_.at("FONT_ID_en"));
}

TEST_F(ReadingPresetChangesTest, AThrowingObserverDoesNotUndoTheChange)
{
    publisher_->AddObserver(std::make_shared<ThrowingObserver>());
    const auto preset = Themed(-2000);
    EXPECT_TRUE(preset->SetFontSizeIndex(3));
    EXPECT_EQ("3", Read(1, "FONT_SIZE"));
    EXPECT_EQ("1", Read(0, "CUSTOM"));
    EXPECT_EQ("1", Read(0, "ACTIVE"));
    EXPECT_EQ(3, preset->FontSizeIndex());
    calls_->calls.clear();
    EXPECT_TRUE(preset->SetFontSizeIndex(4));
    EXPECT_EQ((Calls{"settings 5"}), calls_->calls);
}

TEST_F(ReadingPresetChangesTest, AWriteTheFileRefusesLeavesItsRowsIntact)
{
    Write(1, "TYPE", "2");
    Write(1, "FONT_SIZE", "2");
    // On disk before the lock is taken.
    Close();
    const std::vector<Row> before = FileRows(path_);
    // The lock is held until the store has closed: waiting long for it
    // changes nothing.
    Open(50);
    const auto preset = Themed(1);
    std::string printed;
    {
        SQLite::Database other(path_, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        // The worker may meet the locked file at once or while closing
        // drains it: either way the lock is still held.
        LibraryLog log;
        EXPECT_TRUE(preset->SetFontSizeIndex(4));
        EXPECT_EQ(4, preset->FontSizeIndex());
        EXPECT_EQ((Calls{"settings 5"}), calls_->calls);
        Close();
        printed = log.Take();
        other.exec("ROLLBACK");
    }
    EXPECT_TRUE(Contains(printed, "locked")) << printed;
    EXPECT_EQ(before, FileRows(path_));
    EXPECT_EQ(4, preset->FontSizeIndex());
}

// The library's own manager, with a look at its info cache.
class CachingManager : public ReadingPresetsManagerImpl {
public:
    using ReadingPresetsManagerImpl::ReadingPresetsManagerImpl;
    size_t CachedInfos() const { return preset_info_cache_.size(); }
};

TEST_F(ReadingPresetChangesTest, TurningCustomEmptiesTheManagersInfoCache)
{
    // No manager: nothing to empty.
    SetReadingPresetsManagerInstance(nullptr);
    ReadingPresetsManagerImpl::InvalidatePresetInfoCache();

    const auto contexts = ContextManager::CreateInstance(EinkDevice(), EnglishBook(), PortraitView());
    contexts->SetPresetThemesEnabled(true);
    const auto manager = std::make_shared<CachingManager>(contexts, nullptr);
    ASSERT_EQ(4u, manager->PresetInfoList().size());
    SetReadingPresetsManagerInstance(manager);
    const auto preset = Custom();
    ASSERT_TRUE(preset->SetBrightness(4));
    EXPECT_EQ(4u, manager->CachedInfos());

    const auto builtIn = Themed(-2000);
    ASSERT_TRUE(builtIn->SetBrightness(5));
    EXPECT_EQ(0u, manager->CachedInfos());
    SetReadingPresetsManagerInstance(nullptr);
    ContextManager::DeleteInstance();
}

} // namespace
} // namespace presets
} // namespace psdk
