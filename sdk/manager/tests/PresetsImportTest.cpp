#include "ManagerTestSupport.h"
#include "PresetOperationsSupport.h"

#include "FontLanguages.h"
#include "PresetRecords.h"
#include "StoreTransaction.h"
#include "fonts/FontManagerImpl.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Record = std::map<std::string, std::string>;
using Records = std::map<int, Record>;

// The whole store as the manager sees it: id -> key -> text.
Records AllRecords(ReadingPresetsManagerImpl& manager)
{
    Records records;
    const auto store = manager.StoreInUse();
    for (const int id : store->Ids()) {
        const auto byId = store->GetRecordsById(id);
        for (const auto& entry : byId.at(id)) {
            records[id].emplace(entry.first, entry.second);
        }
    }
    return records;
}

Record RecordOf(ReadingPresetsManagerImpl& manager, int id)
{
    const Records records = AllRecords(manager);
    const auto found = records.find(id);
    return found == records.end() ? Record() : found->second;
}

std::string ValueOf(ReadingPresetsManagerImpl& manager, int id, const std::string& key)
{
    const Record record = RecordOf(manager, id);
    const auto found = record.find(key);
    return found == record.end() ? "<absent>" : found->second;
}

// "id name KIND active visible" of each listed preset.
std::vector<std::string> Listed(ReadingPresetsManagerImpl& manager)
{
    std::vector<std::string> lines;
    for (const ReadingPresetInfo& info : manager.PresetInfoList()) {
        lines.push_back(std::to_string(info.id) + " " + info.name + " " + PresetTypeName(info.type, info.built_in_type) +
                        (info.active ? " active" : " -") + (info.visible ? " visible" : " hidden"));
    }
    return lines;
}

// As the settings menu hands its text over: through the interface.
void Import(ReadingPresetsManager& manager, const std::string& json)
{
    manager.MigratePresets(json);
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PresetsImportTest : public ManagerTest {
protected:
    std::shared_ptr<ReadingPresetsManagerImpl> Open(const UserContext& user = {"", 3})
    {
        contexts_ = Contexts(true, user);
        return std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(ReadingPresetsManager::CreateInstance(contexts_));
    }

    // A user-defined preset written straight into the store.
    static void AddUserDefined(ReadingPresetsManagerImpl& manager, int id, const std::string& name)
    {
        const auto store = manager.StoreInUse();
        store->SetValue(id, kNameKey, name);
        store->SetValue(id, kTypeKey, static_cast<int>(PresetType::USER_DEFINED));
        store->SetValue(id, kVisibleKey, true);
        manager.ClearPresetInfoCache();
    }

    std::shared_ptr<ContextManager> contexts_;
};

TEST_F(PresetsImportTest, EmptyPresetListClearsTheStoreToItsBuiltIns)
{
    auto manager = Open();
    AddUserDefined(*manager, 5, "Evening");
    manager->StoreInUse()->SetValue(kCompactPresetId, kVisibleKey, false);
    ASSERT_EQ(manager->PresetInfoList().size(), 5u);

    Import(*manager, R"({"meta": {}, "presets": []})");

    const Records records = AllRecords(*manager);
    std::vector<int> ids;
    for (const auto& entry : records) {
        ids.push_back(entry.first);
    }
    EXPECT_EQ(ids, (std::vector<int>{-4000, -3000, -2000, -1000, 0}));
    // The import names no active preset: Standard is the active one, and
    // "ACTIVE" says so again.
    EXPECT_EQ(records.at(0), (Record{{"ACTIVE", "-1000"}, {"CUSTOM", "19229"}}));
    EXPECT_EQ(manager->ActivePreset()->Id(), kStandardPresetId);
    EXPECT_EQ(Listed(*manager), (std::vector<std::string>{"-2000 Compact COMPACT - visible",
                                                          "-1000 Standard STANDARD active visible",
                                                          "-3000 Large LARGE - visible",
                                                          "-4000 Low Vision LOW_VISION - hidden"}));
}

TEST_F(PresetsImportTest, PreservedStoreGetsTheImportedPresetsAboveItsLargestId)
{
    auto manager = Open();
    AddUserDefined(*manager, 7, "Old");
    Import(*manager, R"({"meta": {"preserve_database": true},
        "presets": [{"preset_type": "USER_DEFINED", "name": "New", "visible": true}]})");
    EXPECT_EQ(ValueOf(*manager, 7, kNameKey), "Old");
    EXPECT_EQ(ValueOf(*manager, 8, kNameKey), "New");
    EXPECT_EQ(ValueOf(*manager, 8, kTypeKey), "3");
    EXPECT_EQ(ValueOf(*manager, 8, kVisibleKey), "1");

    // "preserve_database" that is not the boolean true clears.
    Import(*manager, R"({"meta": {"preserve_database": "true"}, "presets": [{"preset_type": "custom"}]})");
    EXPECT_TRUE(RecordOf(*manager, 7).empty());
    EXPECT_EQ(ValueOf(*manager, 1, kNameKey), "Custom");
}

TEST_F(PresetsImportTest, BareArrayImportsAHiddenUserDefinedPresetAndActivatesIt)
{
    auto manager = Open();
    Import(*manager, R"([{"preset_type": "USER_DEFINED", "name": "Evening", "active": true}])");
    EXPECT_EQ(RecordOf(*manager, 1), (Record{{"NAME", "Evening"},
                                             {"TYPE", "3"},
                                             {"VISIBLE", "0"},
                                             {"USE_PUBLISHER_FONT", "0"}}));
    EXPECT_EQ(manager->ActivePresetId(), 1);
    EXPECT_EQ(manager->ActivePreset()->Id(), 1);
}

TEST_F(PresetsImportTest, OnlyTheLastCustomElementStays)
{
    auto manager = Open();
    Import(*manager, R"([{"preset_type": "CUSTOM", "name": "first", "font_size_index": 3},
                                {"preset_type": "custom", "name": "second", "font_size_index": 5}])");
    EXPECT_TRUE(RecordOf(*manager, 1).empty());
    EXPECT_EQ(ValueOf(*manager, 2, kNameKey), "Custom");
    EXPECT_EQ(ValueOf(*manager, 2, "FONT_SIZE"), "5");
    EXPECT_EQ(ValueOf(*manager, 0, kCustomKey), "2");
    EXPECT_EQ(manager->CustomPresetInfo().id, 2);
}

TEST_F(PresetsImportTest, BuiltInElementsTouchOnlyTheirVisibility)
{
    auto manager = Open();
    const Record lowVisionBefore = RecordOf(*manager, kLowVisionPresetId);
    LibraryLog log;
    Import(*manager, R"([{"preset_type": "USER_DEFINED", "name": "A", "active": true},
                                {"preset_type": "LOW_VISION", "visible": true, "active": true, "font_size_index": 9},
                                {"preset_type": "compact"},
                                {"preset_type": "USER_DEFINED", "name": "B", "active": true}])");
    const std::string printed = log.Take();

    Record lowVision = lowVisionBefore;
    lowVision["VISIBLE"] = "1";
    EXPECT_EQ(RecordOf(*manager, kLowVisionPresetId), lowVision);
    EXPECT_EQ(ValueOf(*manager, kCompactPresetId, kVisibleKey), "0");
    // Every element takes an id; the built-in ones write none of theirs.
    EXPECT_EQ(ValueOf(*manager, 1, kNameKey), "A");
    EXPECT_TRUE(RecordOf(*manager, 2).empty());
    EXPECT_TRUE(RecordOf(*manager, 3).empty());
    EXPECT_EQ(ValueOf(*manager, 4, kNameKey), "B");

    const std::string ambiguous =
        "Multiple presets were designated as active during the migration making the active preset ambiguous.";
    const std::size_t first = printed.find(ambiguous);
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_NE(printed.find(ambiguous, first + 1), std::string::npos) << "once for each later active element";
    // An active built-in element wins over an earlier one, a later one
    // never does.
    EXPECT_EQ(manager->ActivePresetId(), kLowVisionPresetId);
}

TEST_F(PresetsImportTest, MembersOfEachTypeAndTheirStoredText)
{
    struct Case {
        const char* member;
        const char* key;
        const char* stored;
    };
    const Case cases[] = {
        {R"("font_size_index": 4.9)", "FONT_SIZE", "4"},
        {R"("font_size_index": "4")", "FONT_SIZE", "<absent>"},
        {R"("font_boldness_index": 2)", "FONT_BOLDNESS", "2"},
        {R"("column_count_mode": "double")", "COLUMN_COUNT_MODE_BOOKS", "2"},
        {R"("column_count_mode": "Double")", "COLUMN_COUNT_MODE_BOOKS", "-1"},
        {R"("column_count_mode": "dubble")", "COLUMN_COUNT_MODE_BOOKS", "-1"},
        {R"("justification_mode": "justified")", "JUSTIFICATION_MODE", "2"},
        {R"("line_spacing": "WIDE")", "LINE_SPACING_MODE", "3"},
        {R"("margin_mode": "NARROW")", "PAGE_MARGIN_MODE", "1"},
        {R"("margin_mode_pdf": "normal")", "PAGE_MARGIN_MODE_PDF", "2"},
        {R"("orientation_mode": "LANDSCAPE")", "PAGE_ORIENTATION_MODE", "3"},
        {R"("reading_progress_mode": "LOCATION")", "READING_PROGRESS_MODE", "1"},
        {R"("reading_progress_mode": 4)", "READING_PROGRESS_MODE", "<absent>"},
        {R"("reading_clock_shown": true)", "READING_CLOCK", "1"},
        {R"("fit_to_screen": false)", "FIT_TO_SCREEN", "2"},
        {R"("crop_margin": true)", "CROP_MARGINS", "1"},
        {R"("page_refresh": true)", "PAGE_REFRESH", "1"},
        {R"("double_page_spread": false)", "PREVIEW_DOUBLE_PAGE_SPREAD", "2"},
        {R"("animation": true)", "ANIMATION", "1"},
        {R"("virtual_panel": "true")", "VIRTUAL_PANEL", "<absent>"},
        {R"("glossa": true)", "GLOSSA", "1"},
        {R"("glossa_lang": "chinese")", "LANGUAGE_FOR_HINTS", "2"},
        {R"("glossa_low_confidence": false)", "MULTI_CHOICE_HINTS", "2"},
        {R"("pinyin": true)", "PINYIN", "1"},
        {R"("highlight_menu": false)", "HIGHLIGHT_MENU", "2"},
        {R"("popular_highlights": true)", "POPULAR_HIGHLIGHTS", "1"},
        {R"("about_this_book": false)", "ABOUT_THIS_BOOK", "2"},
        {R"("book_mentions": true)", "BOOK_MENTIONS", "1"},
        {R"("name": 5)", "NAME", "<absent>"},
        {R"("font_family": [{"language": "en", "name": "baskerville"}, {"language": "en", "name": 5}])",
         "FONT_ID_en", "baskerville"},
        {R"("font_family": [{"language": "en-US", "name": "nothing"}, "x", {"name": "baskerville"}])", "FONT_ID_en",
         "<absent>"},
    };
    std::string array = "[";
    for (const Case& c : cases) {
        array += std::string(array.size() > 1 ? "," : "") + R"({"preset_type": "USER_DEFINED", )" + c.member + "}";
    }
    array += "]";
    auto manager = Open();
    Import(*manager, array);

    FontManagerImpl fonts(3);
    const std::string baskerville = std::to_string(fonts.GetFontIdForName("baskerville", NormalizeFontLanguage("en")));
    int id = 1;
    for (const Case& c : cases) {
        const std::string expected = std::string(c.stored) == "baskerville" ? baskerville : c.stored;
        EXPECT_EQ(ValueOf(*manager, id, c.key), expected) << c.member;
        ++id;
    }
}

TEST_F(PresetsImportTest, ContrastBecomesItsIndexOnThePdfRampAndTheBookStays)
{
    AaSettingsConfigurationImpl pdfRules(std::make_shared<FontManagerImpl>(3), EinkDevice(), Book(6, 11, "en"),
                                         PortraitView());
    const std::vector<float> ramp = pdfRules.ContrastRamp();
    ASSERT_GE(ramp.size(), 3u);
    auto manager = Open();
    const BookContext before = contexts_->BookContext();
    char contrast[32];
    std::snprintf(contrast, sizeof contrast, "%g", static_cast<double>(ramp[2]));
    Import(*manager, std::string(R"([{"preset_type": "USER_DEFINED", "contrast": )") + contrast +
                            R"(}, {"preset_type": "USER_DEFINED", "contrast": 1234.5}])");
    const BookContext after = contexts_->BookContext();
    EXPECT_EQ(after.book_format_type, before.book_format_type);
    EXPECT_EQ(after.book_content_type, before.book_content_type);
    EXPECT_EQ(after.book_language, before.book_language);
    EXPECT_EQ(after.book_flags, before.book_flags);
    EXPECT_EQ(ValueOf(*manager, 2, "CONTRAST"), "<absent>");
    // The rule book answers the PDF ramp once the manager passes the book
    // change on to it.
    EXPECT_EQ(ValueOf(*manager, 1, "CONTRAST"), "2");
}

// Throws at the first change of the open book to a PDF one.
class ThrowingBookObserver : public ContextObserver {
public:
    void OnDeviceContextChanged(const DeviceContext&) override {}
    void OnUserContextChanged(const UserContext&) override {}
    void OnBookContextChanged(const BookContext& context) override
    {
        if (context.book_format_type == 6 && !thrown_) {
            thrown_ = true;
            throw std::runtime_error("observer failed");
        }
    }
    void OnViewContextChanged(const ViewContext&) override {}
    void OnResetToDefaults() override {}

private:
    bool thrown_ = false;
};

// The connection of the presets store opened last; connections of other
// files are left alone.
sqlite3* presets_connection = nullptr;

int NotePresetsConnection(sqlite3* database, char**, const sqlite3_api_routines*)
{
    const char* path = sqlite3_db_filename(database, "main");
    if (path != nullptr && std::string(path).find("psdk-presets.db") != std::string::npos) {
        presets_connection = database;
    }
    return SQLITE_OK;
}

// The import fails half way, once the clearing has happened and presets are
// in: the store, its file and the active preset are as before, and the
// caller hears why.
TEST_F(PresetsImportTest, ImportThatFailsHalfWayLeavesTheStoreAsItWas)
{
    struct Case {
        const char* name;
        bool diskFull; // else an observer of the book change throws
        const char* reason;
    };
    const Case cases[] = {{"an observer throws", false, "observer failed"},
                          {"the disk is full", true, "database or disk is full"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
        std::filesystem::remove(GuestStore());
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&NotePresetsConnection));
        auto manager = Open();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&NotePresetsConnection));
        AddUserDefined(*manager, 3, "Kept");
        ASSERT_TRUE(manager->changePreset(3));
        const Records records = AllRecords(*manager);
        const BookContext before = contexts_->BookContext();
        const auto observer = std::make_shared<ThrowingBookObserver>();
        std::string document = R"([{"preset_type": "USER_DEFINED", "name": "In"},
                                    {"preset_type": "USER_DEFINED", "contrast": 0}])";
        if (c.diskFull) {
            // Everything written so far is in the file; from now on the file
            // cannot grow.
            ASSERT_NE(presets_connection, nullptr);
            ChangeAsOne(*manager->StoreInUse(), [] {});
            ASSERT_EQ(SQLITE_OK, sqlite3_exec(presets_connection, "PRAGMA max_page_count = 1", nullptr, nullptr,
                                              nullptr));
            document = R"({"meta": {}, "presets": [)";
            for (int i = 0; i < 50; ++i) {
                document += std::string(i ? ", " : "") + R"({"preset_type": "USER_DEFINED", "active": true, "name": ")" +
                            std::string(200, 'a' + i % 26) + R"("})";
            }
            document += "]}";
        } else {
            contexts_->AddObserver(observer);
        }
        LibraryLog log;
        try {
            Import(*manager, document);
            ADD_FAILURE() << "the import did not fail";
        } catch (const std::exception& error) {
            EXPECT_TRUE(Contains(error.what(), c.reason)) << error.what();
        }
        const std::string logged = log.Take();
        EXPECT_TRUE(Contains(logged, std::string("The import failed and the presets were put back: ") + c.reason))
            << logged;
        contexts_->RemoveObserver(observer);
        const BookContext after = contexts_->BookContext();
        EXPECT_EQ(after.book_format_type, before.book_format_type);
        EXPECT_EQ(after.book_language, before.book_language);
        EXPECT_FALSE(manager->StoreInUse()->InTransaction());
        EXPECT_EQ(AllRecords(*manager), records);
        EXPECT_EQ(manager->ActivePreset()->Id(), 3);
        EXPECT_EQ(manager->ActivePreset()->Name(), "Kept");

        // And the file, once the store is written and closed.
        manager.reset();
        ReadingPresetsManager::DeleteInstance();
        presets_connection = nullptr;
        std::vector<Row> expected;
        for (const auto& record : records) {
            for (const auto& value : record.second) {
                expected.emplace_back(record.first, value.first, value.second);
            }
        }
        EXPECT_EQ(StoreRows(GuestStore()), expected);
    }
}

TEST_F(PresetsImportTest, MalformedTextsLeaveTheStoreAsItWas)
{
    const char* texts[] = {
        "not json", "{}", "null", "5", R"("text")", "[1", "[]", "",
        R"({"meta": [], "presets": []})", R"({"meta": {}, "presets": {}})", R"({"meta": {}})", R"({"presets": []})",
        R"({"meta": {}, "presets": []} trailing)",
        // No element is a preset: as good as "[]".
        "[1]", "[null]", R"({"meta": {}, "presets": [1]})",
    };
    auto manager = Open();
    AddUserDefined(*manager, 3, "Kept");
    manager->SetActivePresetId(3);
    const Records before = AllRecords(*manager);
    for (const char* text : texts) {
        LibraryLog log;
        Import(*manager, text);
        EXPECT_TRUE(Contains(log.Take(), "Migration failed as the json was invalid!")) << text;
        EXPECT_EQ(AllRecords(*manager), before) << text;
    }
}

TEST_F(PresetsImportTest, ElementThatIsNoObjectWritesNoRecord)
{
    auto manager = Open();
    LibraryLog log;
    Import(*manager, R"([5, {"preset_type": "USER_DEFINED", "name": "Kept"}, null])");
    EXPECT_TRUE(Contains(log.Take(), "Skipping preset entry 0: not an object"));
    EXPECT_TRUE(RecordOf(*manager, 1).empty());
    EXPECT_EQ(ValueOf(*manager, 2, kNameKey), "Kept");
    EXPECT_TRUE(RecordOf(*manager, 3).empty());
}

// The document the settings menu builds from the earlier application's
// settings: full entries, short visibility entries and, as no entry is
// active here, the closing active entry.
TEST_F(PresetsImportTest, MenuDocumentGivesTheEarlierApplicationsList)
{
    auto manager = Open();
    AddUserDefined(*manager, 4, "Replaced");
    Import(*manager, ReadText(MENU_MIGRATION_JSON));
    EXPECT_EQ(ValueOf(*manager, 1, "FONT_SIZE"), "5");
    EXPECT_EQ(ValueOf(*manager, 1, "PAGE_MARGIN_MODE"), "3");
    EXPECT_EQ(ValueOf(*manager, 1, "LANGUAGE_FOR_HINTS"), "1");
    EXPECT_EQ(ValueOf(*manager, 2, "JUSTIFICATION_MODE"), "1");
    // INVALID is what a fresh preset holds: nothing to write.
    EXPECT_EQ(ValueOf(*manager, 2, "READING_PROGRESS_MODE"), "<absent>");
    EXPECT_EQ(ValueOf(*manager, 2, "PINYIN"), "1");
    EXPECT_EQ(ValueOf(*manager, 2, kNameKey), "Custom");
    EXPECT_TRUE(RecordOf(*manager, 4).empty());
    EXPECT_EQ(Listed(*manager), (std::vector<std::string>{"2 Custom CUSTOM - visible",
                                                          "1 Evening USER_DEFINED - visible",
                                                          "-2000 Compact COMPACT - hidden",
                                                          "-1000 Standard STANDARD - visible",
                                                          "-3000 Large LARGE - visible",
                                                          "-4000 Low Vision LOW_VISION active hidden"}));
}

// Whether an OnAaSettingsChanged of `calls` named `type`.
bool HeardSetting(const CallLog& calls, AaSettingType type)
{
    for (const std::string& call : calls.calls) {
        std::istringstream words(call);
        std::string word;
        words >> word;
        if (word != "settings") {
            continue;
        }
        int number = 0;
        while (words >> number) {
            if (number == static_cast<int>(type)) {
                return true;
            }
        }
    }
    return false;
}

// The ids the list shows as active.
std::vector<int> ListedActive(ReadingPresetsManagerImpl& manager)
{
    std::vector<int> ids;
    for (const ReadingPresetInfo& info : manager.PresetInfoList()) {
        if (info.active) {
            ids.push_back(info.id);
        }
    }
    return ids;
}

// An import (naming no active preset, or one under the id the active preset
// had), over the reader's own active
// preset (custom or saved), then one change by the reader: the change must
// land in the reader's active preset, never in an imported one, and the
// list, "ACTIVE" and saving must agree on which preset that is.
TEST_F(PresetsImportTest, ImportLeavesOneActivePresetThatChangesGoTo)
{
    struct Case {
        const char* name;
        bool saved;
        bool preserve;
        int importedId;
        // Standard after a clearing import; the reader's own when kept.
        int activeAfterImport;
        // The imported element is the active one instead.
        bool importedActive = false;
    };
    const Case cases[] = {
        {"custom, clearing", false, false, 1, kStandardPresetId},
        {"user-defined, clearing", true, false, 1, kStandardPresetId},
        {"custom, preserving", false, true, 2, 1},
        {"user-defined, preserving", true, true, 2, 1},
        // Another preset under the id the reader's active one had.
        {"user-defined, clearing, the imported active one on the same id", true, false, 1, 1, true},
    };
    int user = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string imp = std::string(R"({"preset_type": "USER_DEFINED", "name": "Imp", "font_size_index": 2)") +
                                (c.importedActive ? R"(, "active": true})" : "}");
        auto manager = Open({"reader" + std::to_string(++user), 1});
        const auto calls = std::make_shared<CallLog>();
        manager->AddObserver(calls);
        const auto active = manager->ActivePreset();
        const int standardSize = active->FontSizeIndex();
        const int mine = standardSize == 4 ? 5 : 4;
        ASSERT_TRUE(active->SetFontSizeIndex(mine));
        if (c.saved) {
            ASSERT_TRUE(manager->SavePreset("Mine"));
        }
        ASSERT_EQ(active->Id(), 1);

        calls->calls.clear();
        Import(*manager, c.preserve ? R"({"meta": {"preserve_database": true}, "presets": [)" + imp + "]}"
                                    : "[" + imp + "]");
        const Record imported = RecordOf(*manager, c.importedId);
        ASSERT_EQ(ValueOf(*manager, c.importedId, kNameKey), "Imp");
        EXPECT_EQ(active->Id(), c.activeAfterImport);
        EXPECT_EQ(ListedActive(*manager), std::vector<int>{manager->ActivePresetId()});
        // What the reader sees is the active preset's, and the observers
        // heard of what changed.
        EXPECT_EQ(active->FontSizeIndex(), c.importedActive ? 2 : c.preserve ? mine : standardSize);
        EXPECT_EQ(HeardSetting(*calls, AaSettingType::FONT_SIZE), !c.preserve);

        calls->calls.clear();
        ASSERT_TRUE(active->SetFontSizeIndex(active->FontSizeIndex() == 3 ? 6 : 3));
        EXPECT_EQ(RecordOf(*manager, c.importedId), imported);
        EXPECT_EQ(ListedActive(*manager), std::vector<int>{manager->ActivePresetId()});
        EXPECT_EQ(active->Id(), manager->ActivePresetId());
        EXPECT_TRUE(HeardSetting(*calls, AaSettingType::FONT_SIZE));
        EXPECT_TRUE(manager->SavePreset("Saved"));

        manager.reset();
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
    }
}

TEST_F(PresetsImportTest, PreservingImportWithACustomEntryMakesItTheActiveCustomPreset)
{
    auto manager = Open();
    const auto active = manager->ActivePreset();
    ASSERT_TRUE(active->SetFontSizeIndex(active->FontSizeIndex() == 4 ? 5 : 4));
    ASSERT_EQ(manager->CustomPresetId(), 1);
    Import(*manager, R"({"meta": {"preserve_database": true},
        "presets": [{"preset_type": "CUSTOM", "font_size_index": 2}]})");
    EXPECT_EQ(manager->CustomPresetId(), 2);
    EXPECT_EQ(manager->ActivePresetId(), 2);
    EXPECT_EQ(active->Id(), 2);
    EXPECT_EQ(active->FontSizeIndex(), 2);
    EXPECT_TRUE(manager->SavePreset("Saved"));
}

TEST_F(PresetsImportTest, MenuDocumentOverASavedActivePresetRemembersNoDeletedPreset)
{
    auto manager = Open();
    const auto active = manager->ActivePreset();
    ASSERT_TRUE(active->SetFontSizeIndex(active->FontSizeIndex() == 4 ? 5 : 4));
    ASSERT_TRUE(manager->SavePreset("Mine"));
    ASSERT_EQ(active->Id(), 1);
    Import(*manager, ReadText(MENU_MIGRATION_JSON));
    ASSERT_EQ(ValueOf(*manager, 1, kNameKey), "Evening");
    EXPECT_EQ(manager->LastUsedNonBuiltInId(), kNoPresetId);
    EXPECT_EQ(manager->ActivePresetId(), kLowVisionPresetId);
    EXPECT_EQ(active->Id(), kLowVisionPresetId);
}

TEST(PresetsImportUsers, IsCurrentUser)
{
    struct Case {
        UserContext current;
        MigrationUser user;
        bool expected;
    };
    const Case cases[] = {
        {{"", 3}, MigrationUser("GUEST", 3), true},
        {{"", 3}, MigrationUser("ANY", 3), true},
        {{"U1", 3}, MigrationUser("U1", 1), false},
        {{"U1", 1}, MigrationUser("U1", 1), true},
        {{"U1", 2}, MigrationUser("U1", 1), true},
        {{"U1", 1}, MigrationUser("GUEST", 3), false},
        {{"U1", 1}, MigrationUser("U2", 1), false},
    };
    TestRoot root;
    for (const Case& c : cases) {
        auto contexts =
            ContextManager::CreateInstanceWithUserContext(EinkDevice(), c.current, EnglishBook(), PortraitView());
        EXPECT_EQ(ReadingPresetsManagerImpl::IsCurrentUser(c.user, contexts), c.expected)
            << c.current.direct_id << "/" << c.current.user_type << " " << c.user.id << "/" << c.user.type;
        ContextManager::DeleteInstance();
    }
}

} // namespace
} // namespace presets
} // namespace psdk
