#include "ManagerTestSupport.h"

#include "PresetRecords.h"
#include "ReadingPresetMetricsPublisher.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Manager = ReadingPresetsManagerImpl;

std::vector<int> Ids(const std::vector<ReadingPresetInfo>& list)
{
    std::vector<int> ids;
    for (const ReadingPresetInfo& info : list) {
        ids.push_back(info.id);
    }
    return ids;
}

// Writes records into a presets file the way the manager opens it.
void Seed(const std::string& path, const std::vector<std::tuple<int, std::string, std::string>>& values)
{
    pndk::db::KeyValueStorageOptions options;
    options.path = path;
    options.table_name = "PSDKPresets";
    options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
    pndk::db::KeyValueStorageLMSQLite store(options);
    for (const auto& value : values) {
        store.SetValue(std::get<0>(value), std::get<1>(value), std::get<2>(value));
    }
}

class ReadingPresetsManagerImplTest : public ManagerTest {
protected:
    std::shared_ptr<Manager> Make(const std::shared_ptr<ContextManager>& contexts)
    {
        return std::make_shared<Manager>(contexts, std::make_shared<ReadingPresetMetricsPublisher>());
    }
};

TEST_F(ReadingPresetsManagerImplTest, FreshStoreWithThemesHoldsTheFourBuiltIns)
{
    auto manager = Make(Contexts(true));
    const std::vector<ReadingPresetInfo> list = manager->PresetInfoList();
    ASSERT_EQ((std::vector<int>{-2000, -1000, -3000, -4000}), Ids(list));
    const std::vector<std::string> names{"Compact", "Standard", "Large", "Low Vision"};
    const std::vector<BuiltInType> types{BuiltInType::COMPACT, BuiltInType::STANDARD, BuiltInType::LARGE,
                                         BuiltInType::LOW_VISION};
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i], list[i].name);
        EXPECT_EQ(PresetType::BUILT_IN, list[i].type);
        EXPECT_EQ(types[i], list[i].built_in_type);
        EXPECT_EQ(names[i] != "Low Vision", list[i].visible);
        EXPECT_EQ(names[i] == "Standard", list[i].active);
    }
    EXPECT_EQ(-1000, manager->ActivePresetId());
    EXPECT_EQ(-1000, manager->ActivePreset()->Id());
    EXPECT_EQ(kNoPresetId, manager->CustomPresetInfo().id);
    EXPECT_EQ(kNoPresetId, manager->CustomPresetId());
    EXPECT_EQ(4u, manager->BuiltInPresetInfoList().size());
    EXPECT_TRUE(manager->UserDefinedPresetInfoList().empty());
    EXPECT_EQ("Low Vision", manager->PresetInfoMap().at(-4000).name);

    manager.reset();
    EXPECT_EQ("-1000", StoreValue(GuestStore(), 0, "ACTIVE"));
    EXPECT_EQ("0", StoreValue(GuestStore(), -4000, "VISIBLE"));
}

TEST_F(ReadingPresetsManagerImplTest, ThemesOffMakesOneCustomPresetFromANewId)
{
    // An empty store gives NewId 0, which is the manager's own record.
    struct Case {
        std::vector<std::tuple<int, std::string, std::string>> seeded;
        int expected;
    };
    const std::vector<Case> cases{{{}, 1}, {{{7, "NAME", "left over"}}, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::filesystem::create_directories(root_.CachePath());
        std::filesystem::remove(GuestStore());
        if (!c.seeded.empty()) {
            Seed(GuestStore(), c.seeded);
        }
        auto manager = Make(Contexts(false));
        const auto active = manager->ActivePreset();
        EXPECT_EQ(c.expected, active->Id());
        EXPECT_EQ(PresetType::CUSTOM, active->Type());
        EXPECT_EQ(BuiltInType::DEFAULT, active->BuiltInType());
        EXPECT_EQ(c.expected, manager->ActivePresetId());
        EXPECT_EQ(c.expected, manager->CustomPresetId());
        manager.reset();
        ContextManager::DeleteInstance();
        for (const Row& row : StoreRows(GuestStore())) {
            EXPECT_FALSE(IsBuiltInPresetId(std::get<0>(row))) << std::get<0>(row) << " " << std::get<1>(row);
        }
    }
}

TEST_F(ReadingPresetsManagerImplTest, ThemesOffFindTheCustomPresetThatRecordZeroNames)
{
    // Record 1 is a preset saved while preset themes were on.
    std::filesystem::create_directories(root_.CachePath());
    Seed(GuestStore(), {{0, "ACTIVE", "1"},
                        {0, "CUSTOM", "19229"},
                        {1, "NAME", "Evening"},
                        {1, "TYPE", "3"},
                        {1, "VISIBLE", "1"},
                        {1, "FONT_SIZE", "2"}});
    const auto contexts = Contexts(false);
    auto manager = Make(contexts);
    const int customId = manager->ActivePreset()->Id();
    EXPECT_NE(1, customId);
    const int size = manager->ActivePreset()->FontSizeIndex() == 4 ? 3 : 4;
    ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(size));
    manager.reset();

    manager = Make(contexts);
    EXPECT_EQ(customId, manager->ActivePreset()->Id());
    EXPECT_EQ(size, manager->ActivePreset()->FontSizeIndex());
    EXPECT_EQ(customId, manager->CustomPresetInfo().id);
    manager.reset();
    std::set<int> ids;
    for (const Row& row : StoreRows(GuestStore())) {
        ids.insert(std::get<0>(row));
    }
    EXPECT_EQ((std::set<int>{0, 1, customId}), ids) << "one custom record, made once";
    EXPECT_EQ("Evening", StoreValue(GuestStore(), 1, "NAME"));
    EXPECT_EQ("2", StoreValue(GuestStore(), 1, "FONT_SIZE"));
}

TEST_F(ReadingPresetsManagerImplTest, ACustomPresetMadeFromLowVisionKeepsItsFontAndIsListed)
{
    const auto contexts = Contexts(true);
    auto manager = Make(contexts);
    const long long standardFont = manager->ActivePreset()->FontId();
    ASSERT_TRUE(manager->changePreset(kLowVisionPresetId));
    auto active = manager->ActivePreset();
    const long long shown = active->FontId();
    ASSERT_NE(standardFont, shown) << "Low Vision must show a font of its own for this test to tell";
    ASSERT_TRUE(active->SetFontSizeIndex(active->FontSizeIndex() == 3 ? 2 : 3));
    const int customId = active->Id();
    ASSERT_EQ(PresetType::CUSTOM, active->Type());
    EXPECT_EQ(shown, active->FontId());
    active.reset();
    manager.reset();

    manager = Make(contexts);
    EXPECT_EQ(customId, manager->ActivePreset()->Id());
    EXPECT_EQ(shown, manager->ActivePreset()->FontId());
    const ReadingPresetInfo custom = manager->CustomPresetInfo();
    EXPECT_EQ(customId, custom.id);
    EXPECT_TRUE(custom.visible);
}

// A store SQLite cannot read is kept aside under a new name and the user
// starts afresh: the next request works.
TEST_F(ReadingPresetsManagerImplTest, AnUnreadableStoreIsKeptAsideAndReplacedByAFreshOne)
{
    enum class Damage { Truncated, RandomBytes, ForeignLayout };
    struct Case {
        const char* name;
        const char* file;
        const char* table;
        Damage damage;
    };
    const Case cases[] = {
        {"truncated presets store", "psdk-presets.db", "PSDKPresets", Damage::Truncated},
        {"presets store of random bytes", "psdk-presets.db", "PSDKPresets", Damage::RandomBytes},
        {"truncated contexts store", "psdk-contexts.db", "PSDKContexts", Damage::Truncated},
        {"contexts store of random bytes", "psdk-contexts.db", "PSDKContexts", Damage::RandomBytes},
        // Opening would drop the table and what it holds.
        {"presets table of another layout", "psdk-presets.db", "PSDKPresets", Damage::ForeignLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root_.CachePath());
        std::filesystem::create_directories(root_.CachePath());
        const std::string path = root_.CachePath() + c.file;
        if (c.damage == Damage::ForeignLayout) {
            SQLite::Database database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            database.exec(std::string("CREATE TABLE \"") + c.table +
                          "\" (\"ID\" INTEGER NOT NULL, \"Key\" TEXT NOT NULL, \"Value\" TEXT, \"Note\" TEXT, "
                          "PRIMARY KEY (\"Key\", \"ID\"))");
            database.exec(std::string("INSERT INTO \"") + c.table + "\" VALUES (1, 'NAME', 'Evening', 'mine')");
        } else if (c.damage == Damage::Truncated) {
            {
                SQLite::Database database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                database.exec(std::string("CREATE TABLE \"") + c.table +
                              "\" (\"ID\" INTEGER NOT NULL, \"Key\" TEXT NOT NULL, \"Value\" TEXT NOT NULL, "
                              "PRIMARY KEY (\"Key\", \"ID\"))");
                SQLite::Transaction transaction(database);
                SQLite::Statement insert(database, std::string("INSERT INTO \"") + c.table + "\" VALUES (?, ?, ?)");
                for (int id = 1; id <= 400; ++id) {
                    insert.bind(1, id);
                    insert.bind(2, "KEY" + std::to_string(id));
                    insert.bind(3, "value " + std::to_string(id));
                    insert.exec();
                    insert.reset();
                }
                transaction.commit();
            }
            std::filesystem::resize_file(path, 6000);
        } else {
            std::string noise(8192, '\0');
            unsigned int seed = 58;
            for (char& byte : noise) {
                seed = seed * 1103515245u + 12345u;
                byte = static_cast<char>(seed >> 16);
            }
            std::ofstream(path, std::ios::binary) << noise;
        }
        std::ifstream damagedFile(path, std::ios::binary);
        const std::string damaged((std::istreambuf_iterator<char>(damagedFile)), std::istreambuf_iterator<char>());

        LibraryLog log;
        std::shared_ptr<ContextManager> contexts;
        ASSERT_NO_THROW(contexts = Contexts(true));
        // The context manager turns the library's logger down.
        pndk::core::Logger::SetLogLevel(6);
        std::shared_ptr<Manager> manager;
        ASSERT_NO_THROW(manager = Make(contexts));
        EXPECT_EQ(-1000, manager->ActivePreset()->Id());
        EXPECT_TRUE(manager->ActivePreset()->SetFontSizeIndex(manager->ActivePreset()->FontSizeIndex() == 3 ? 2 : 3));
        EXPECT_TRUE(contexts->SetBookContext(EnglishBook()));
        manager.reset();
        contexts.reset();
        ContextManager::DeleteInstance();
        const std::string printed = log.Take();

        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(root_.CachePath())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(std::string(c.file) + ".damaged-", 0) == 0) {
                kept.push_back(entry.path().string());
            }
        }
        ASSERT_EQ(1u, kept.size()) << "the damaged file is kept under one new name";
        std::ifstream keptFile(kept.front(), std::ios::binary);
        EXPECT_EQ(damaged, std::string((std::istreambuf_iterator<char>(keptFile)), std::istreambuf_iterator<char>()));
        // The contexts store is opened before the logger can be turned up.
        if (std::string(c.file) == "psdk-presets.db") {
            EXPECT_TRUE(Contains(printed, path + " cannot be read")) << printed;
            EXPECT_TRUE(Contains(printed, "kept as " + kept.front())) << printed;
        }
        SQLite::Database fresh(path, SQLite::OPEN_READONLY);
        EXPECT_TRUE(fresh.tableExists(c.table));
    }
}

// A store whose primary-key index is damaged still opens (the whole-table
// read never touches the index); the first write finds the damage. The
// reader's presets and the change then live on in a fresh store, and the
// damaged bytes are kept.
TEST_F(ReadingPresetsManagerImplTest, DamageFoundOnWriteMovesTheRecordsInMemoryToAFreshStore)
{
    std::filesystem::create_directories(root_.CachePath());
    const std::string path = GuestStore();
    Seed(path, {{0, "ACTIVE", "1"},
                {1, "NAME", "Evening"},
                {1, "TYPE", "3"},
                {1, "VISIBLE", "1"},
                {2, "NAME", "Night"},
                {2, "TYPE", "3"},
                {2, "VISIBLE", "1"}});
    {
        // Page 3 holds the index; random bytes in its place.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        std::string noise(4096, '\0');
        unsigned int seed = 7;
        for (char& byte : noise) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<char>(seed >> 16);
        }
        file.seekp(2 * 4096);
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    std::ifstream damagedFile(path, std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(damagedFile)), std::istreambuf_iterator<char>());

    LibraryLog log;
    const auto contexts = Contexts(true);
    pndk::core::Logger::SetLogLevel(6);
    auto manager = Make(contexts);
    ASSERT_TRUE(manager->RenamePreset(2, "Late night"));
    manager.reset();
    ContextManager::DeleteInstance();
    const std::string printed = log.Take();

    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(root_.CachePath())) {
        if (entry.path().filename().string().rfind("psdk-presets.db.damaged-", 0) == 0) {
            kept.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(1u, kept.size()) << printed;
    std::ifstream keptFile(kept.front(), std::ios::binary);
    EXPECT_EQ(damaged, std::string((std::istreambuf_iterator<char>(keptFile)), std::istreambuf_iterator<char>()));
    EXPECT_TRUE(Contains(printed, "Store " + path + " is damaged")) << printed;
    EXPECT_TRUE(Contains(printed, "kept as " + kept.front())) << printed;
    EXPECT_EQ("Evening", StoreValue(path, 1, "NAME"));
    EXPECT_EQ("Late night", StoreValue(path, 2, "NAME"));
    EXPECT_EQ("1", StoreValue(path, 0, "ACTIVE"));
    SQLite::Database fresh(path, SQLite::OPEN_READONLY);
    EXPECT_EQ("ok", fresh.execAndGet("PRAGMA integrity_check").getString());
}

TEST_F(ReadingPresetsManagerImplTest, StoreFileNamesStayInTheCacheFolder)
{
    const std::string cache = root_.CachePath();
    struct Accepted {
        UserContext user;
        std::string file;
    };
    const std::vector<Accepted> accepted{
        {{"abc", 1}, "abcpsdk-presets.db"},
        {{"abc", 3}, "psdk-presets.db"},
        {{"../x", 3}, "psdk-presets.db"}, // the guest's id is not used
        {{"a.b-c_d@e+f=g:h", 2}, "a.b-c_d@e+f=g:hpsdk-presets.db"},
        {{"Zo\xc3\xab", 1}, "Zo\xc3\xabpsdk-presets.db"},
        {{std::string(200, 'x'), 1}, std::string(200, 'x') + "psdk-presets.db"},
    };
    for (const Accepted& c : accepted) {
        std::string path;
        ASSERT_TRUE(Manager::PresetsDatabasePath(c.user, &path)) << c.user.direct_id;
        EXPECT_EQ(cache + c.file, path);
    }

    const std::vector<std::string> refused{"../x", "a/b", "", "..", std::string(201, 'x'), std::string("a\x01" "b"),
                                           "a\\b", std::string("a\0b", 3), "a\x7f"};
    Contexts(true);
    const std::set<std::string> before = FilesBelow(root_.path());
    for (const std::string& id : refused) {
        SCOPED_TRACE(id);
        std::string path = "untouched";
        EXPECT_FALSE(Manager::PresetsDatabasePath({id, 1}, &path));
        EXPECT_EQ("untouched", path);
        EXPECT_FALSE(Manager::PresetsDatabaseExistsForUser(id, false));
        if (id.empty()) {
            continue; // not a valid user: the context manager keeps the one it has
        }
        ASSERT_TRUE(ContextManager::GetInstance()->SetUserContext({id, 1}));
        EXPECT_FALSE(Manager::PresetsDatabaseExists(ContextManager::GetInstance()));
        EXPECT_THROW(Make(ContextManager::GetInstance()), std::runtime_error);
        EXPECT_THROW(ReadingPresetsManager::CreateInstance(ContextManager::GetInstance()), std::runtime_error);
        EXPECT_EQ(nullptr, ReadingPresetsManager::GetInstance());
    }
    EXPECT_EQ(before, FilesBelow(root_.path()));
}

TEST_F(ReadingPresetsManagerImplTest, MissingBuiltInIsRestoredAndFoundOnesKeepTheirVisibility)
{
    Make(Contexts(true)).reset();
    ContextManager::DeleteInstance();
    {
        pndk::db::KeyValueStorageOptions options;
        options.path = GuestStore();
        options.table_name = "PSDKPresets";
        options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
        pndk::db::KeyValueStorageLMSQLite store(options);
        ASSERT_TRUE(store.DeleteRecordsById(-3000));
        store.SetValue(-1000, "VISIBLE", false);
        store.SetValue(-1000, "NAME", std::string("Mine"));
    }
    auto manager = Make(Contexts(true));
    const ReadingPresetInfo large = manager->PresetInfo(-3000);
    EXPECT_EQ("Large", large.name);
    EXPECT_TRUE(large.visible);
    EXPECT_EQ(BuiltInType::LARGE, large.built_in_type);
    const ReadingPresetInfo standard = manager->PresetInfo(-1000);
    EXPECT_FALSE(standard.visible);
    EXPECT_EQ("Mine", standard.name);
}

TEST_F(ReadingPresetsManagerImplTest, OnlyTheFixedRecordsCountAsBuiltIns)
{
    Make(Contexts(true)).reset();
    ContextManager::DeleteInstance();
    // Compact's record holds a type nobody wants; a Compact preset under
    // another id is somebody else's record.
    Seed(GuestStore(), {{-2000, "BUILT_IN_TYPE", "1"},
                        {-2000, "NAME", "Old"},
                        {7, "TYPE", "1"},
                        {7, "BUILT_IN_TYPE", "2"},
                        {7, "NAME", "Elsewhere"}});
    auto manager = Make(Contexts(true));
    const ReadingPresetInfo compact = manager->PresetInfo(-2000);
    EXPECT_EQ(BuiltInType::COMPACT, compact.built_in_type);
    EXPECT_EQ("Compact", compact.name);
    std::string name;
    manager->StoreInUse()->GetValue(7, "NAME", &name);
    EXPECT_EQ("Elsewhere", name);
    EXPECT_EQ((std::vector<int>{-2000, -1000, -3000, -4000}), Ids(manager->BuiltInPresetInfoList()));
}

TEST_F(ReadingPresetsManagerImplTest, UserDefinedPresetsAreListedOnceNewestFirst)
{
    std::filesystem::create_directories(root_.CachePath());
    std::vector<std::tuple<int, std::string, std::string>> seeded{
        {0, "CUSTOM", "12"}, {12, "TYPE", "2"}, {12, "NAME", "Custom"},
        // A fallback record is never listed.
        {11, "TYPE", "4"}, {11, "CREATION_TIME", "5000"},
    };
    // 5 and 6 tie; 7 has no time and sorts by its id; 8, 9 and 10 tie three
    // ways; 13 holds the time that 8's tie moved up into.
    const std::vector<std::pair<int, std::string>> times{{5, "100"}, {6, "100"}, {7, ""},     {8, "1000"},
                                                         {9, "1000"}, {10, "1000"}, {13, "1001"}};
    for (const auto& [id, time] : times) {
        seeded.emplace_back(id, "TYPE", "3");
        seeded.emplace_back(id, "NAME", "p" + std::to_string(id));
        if (!time.empty()) {
            seeded.emplace_back(id, "CREATION_TIME", time);
        }
    }
    Seed(GuestStore(), seeded);
    auto manager = Make(Contexts(true));
    EXPECT_EQ((std::vector<int>{12, 13, 10, 9, 8, 6, 5, 7, -2000, -1000, -3000, -4000}),
              Ids(manager->PresetInfoList()));
    EXPECT_EQ((std::vector<int>{13, 10, 9, 8, 6, 5, 7}), Ids(manager->UserDefinedPresetInfoList()));
    EXPECT_EQ(12, manager->CustomPresetInfo().id);
    EXPECT_EQ(12, manager->CustomPresetIdOrNew());
}

TEST_F(ReadingPresetsManagerImplTest, PresetInfoFillsTheCacheAndAnswersUnknownIds)
{
    auto manager = Make(Contexts(true));
    LibraryLog log;
    const ReadingPresetInfo standard = manager->PresetInfo(-1000);
    const ReadingPresetInfo unknown = manager->PresetInfo(42);
    const std::string printed = log.Take();
    EXPECT_EQ("Standard", standard.name);
    EXPECT_TRUE(standard.active);
    EXPECT_EQ(-1, unknown.id);
    EXPECT_EQ("", unknown.name);
    EXPECT_EQ(PresetType::INVALID, unknown.type);
    EXPECT_FALSE(unknown.visible);
    EXPECT_TRUE(Contains(printed, "ReadingPresetManagerImpl:PresetInfo")) << printed;
    EXPECT_TRUE(Contains(printed, "PresetInfo is called before PresetInfoList")) << printed;
    EXPECT_TRUE(Contains(printed, "ReadingPresetsManager::PresetInfo")) << printed;
    EXPECT_TRUE(Contains(printed, "Preset with the given Id does not exist.")) << printed;
}

TEST_F(ReadingPresetsManagerImplTest, CreateInstanceIsOneManagerUntilDeleteInstance)
{
    const auto contexts = Contexts(true);
    const std::string legacy = root_.path() + "/legacy/";
    psdk::testing::SetLegacyPrefsFolder(legacy);
    LibraryLog log;
    const auto first = ReadingPresetsManager::CreateInstance(contexts);
    const auto second = ReadingPresetsManager::CreateInstance(contexts);
    const std::string printed = log.Take();
    psdk::testing::SetLegacyPrefsFolder("");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, ReadingPresetsManager::GetInstance());
    EXPECT_TRUE(Contains(printed, "migration required is true")) << printed;
    EXPECT_TRUE(Contains(printed, "migration required is false")) << printed;
    EXPECT_TRUE(Contains(printed, "Migrating user configs from root directory " + legacy)) << printed;
    EXPECT_TRUE(Contains(printed, "DB exists for active context, db path = " + GuestStore() + ", ret_val = true"))
        << printed;

    auto* own = dynamic_cast<Manager*>(first.get());
    ASSERT_NE(nullptr, own);
    const std::vector<ReadingPresetInfo> listed = own->PresetInfoList();
    ReadingPresetsManager::DeleteInstance();
    EXPECT_EQ(nullptr, ReadingPresetsManager::GetInstance());
    EXPECT_EQ(nullptr, own->StoreInUse());
    EXPECT_EQ(Ids(listed), Ids(own->PresetInfoList()));
    own->ClearPresetInfoCache();
    EXPECT_TRUE(own->PresetInfoList().empty());
    EXPECT_EQ(kNoPresetId, own->ActivePresetId());
    EXPECT_EQ(kNoPresetId, own->CustomPresetInfo().id);
    EXPECT_EQ(kNoPresetId, own->CustomPresetIdOrNew());
    own->SetActivePresetId(5);
    EXPECT_NE(nullptr, own->ActivePreset());
    EXPECT_NE(nullptr, own->AaSettings());
    EXPECT_NE(nullptr, own->FontManager());
    EXPECT_FALSE(own->changePreset(-2000));
    // Unregistered from the context manager and the font manager: only the
    // test's two pointers hold it.
    EXPECT_EQ(2, first.use_count());

    const auto again = ReadingPresetsManager::CreateInstance(contexts);
    EXPECT_NE(first, again);
    EXPECT_EQ(-1000, again->ActivePreset()->Id());
}

TEST_F(ReadingPresetsManagerImplTest, DatabaseExistsForUserLogsItsAnswer)
{
    Make(Contexts(true, {"reader", 1})).reset();
    LibraryLog log;
    EXPECT_TRUE(Manager::PresetsDatabaseExistsForUser("reader", false));
    EXPECT_FALSE(Manager::PresetsDatabaseExistsForUser("other", false));
    EXPECT_FALSE(Manager::PresetsDatabaseExistsForUser("reader", true));
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "DB exists for user = reader, db path = " + root_.CachePath() +
                                      "readerpsdk-presets.db, ret_val = true"))
        << printed;
    EXPECT_TRUE(Contains(printed, "DB exists for user = other, db path = " + root_.CachePath() +
                                      "otherpsdk-presets.db, ret_val = false"))
        << printed;
}

} // namespace
} // namespace presets
} // namespace psdk
