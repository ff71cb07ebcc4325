// The operations that change several records at once, killed with SIGKILL
// at chosen statements of the store, and a full disk under an import: the
// reader's presets are afterwards as before or as after, never between.

#include "ManagerTestSupport.h"

#include "PresetRecords.h"

#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace psdk {
namespace presets {
namespace {

// Where a child kills itself: at the start of the first statement on the
// presets file named `file` whose text (bound values filled in) holds
// `text` ("=..." for the whole text), or at the start of the next
// statement on that file when `after`; counted only once a statement
// holding `armedBy` has run there (empty: from the start).
struct KillPoint {
    const char* file;
    bool after;
    const char* text;
    const char* armedBy;
};

KillPoint kill_point;
bool armed = false;
bool matched = false;

bool Holds(const char* sql, const char* text)
{
    return text[0] == '=' ? std::strcmp(sql, text + 1) == 0 : std::strstr(sql, text) != nullptr;
}

int OnStatement(unsigned, void*, void* statement, void*)
{
    auto* const prepared = static_cast<sqlite3_stmt*>(statement);
    const char* path = sqlite3_db_filename(sqlite3_db_handle(prepared), "main");
    if (path == nullptr || std::filesystem::path(path).filename() != kill_point.file) {
        return 0;
    }
    if (matched) {
        ::kill(::getpid(), SIGKILL);
    }
    char* sql = sqlite3_expanded_sql(prepared);
    if (sql == nullptr) {
        return 0;
    }
    if (!armed) {
        armed = kill_point.armedBy[0] == '\0' || Holds(sql, kill_point.armedBy);
        if (kill_point.armedBy[0] != '\0') {
            sqlite3_free(sql);
            return 0;
        }
    }
    if (Holds(sql, kill_point.text)) {
        if (!kill_point.after) {
            ::kill(::getpid(), SIGKILL);
        }
        matched = true;
    }
    sqlite3_free(sql);
    return 0;
}

int TraceConnection(sqlite3* database, char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(database, SQLITE_TRACE_STMT, OnStatement, nullptr);
    return SQLITE_OK;
}

// Every connection opened from now on by this process is watched.
void Arm(const KillPoint& point)
{
    kill_point = point;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection));
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DataFolder()
{
    return std::filesystem::path(MENU_MIGRATION_JSON).parent_path().string() + "/";
}

// A clearing import of `count` user-defined presets, the last one active.
std::string LargeImport(int count)
{
    std::string text = R"({"meta": {}, "presets": [)";
    for (int i = 0; i < count; ++i) {
        text += std::string(i ? ", " : "") + R"({"preset_type": "USER_DEFINED", "visible": true, "name": "Imp)" +
                std::to_string(i) + R"(", "font_size_index": 4, "line_spacing": "NARROW", "active": )" +
                (i + 1 == count ? "true" : "false") + "}";
    }
    return text + "]}";
}

class KilledOperationsTest : public ManagerTest {
protected:
    using Operation = std::function<void(ReadingPresetsManagerImpl&, ContextManager&)>;

    // A device root of its own below the test's, for one run.
    void UseRoot(const std::string& name)
    {
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
        const std::string root = root_.path() + "/" + name;
        std::filesystem::create_directories(root + "/var/local");
        psdk::testing::SetDeviceRoot(root);
        cache_ = root + "/var/local/wpp/";
    }

    std::shared_ptr<ReadingPresetsManagerImpl> Start(bool legacy)
    {
        psdk::testing::SetLegacyPrefsFolder(legacy ? DataFolder() + "legacy-prefs/" : "");
        contexts_ = Contexts(true);
        return std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(ReadingPresetsManager::CreateInstance(contexts_));
    }

    // The reader's own two presets, "Dusk" active, written and closed.
    void SavePresets()
    {
        auto manager = Start(false);
        const auto store = manager->StoreInUse();
        for (const auto& preset : {std::make_pair(1, "Dusk"), std::make_pair(2, "Night")}) {
            store->SetValue(preset.first, kNameKey, std::string(preset.second));
            store->SetValue(preset.first, kTypeKey, static_cast<int>(PresetType::USER_DEFINED));
            store->SetValue(preset.first, kVisibleKey, true);
        }
        manager->ClearPresetInfoCache();
        ASSERT_TRUE(manager->changePreset(1));
        manager.reset();
        Stop();
    }

    void Prepare(const Operation& prepare)
    {
        if (!prepare) {
            return;
        }
        {
            auto manager = Start(false);
            prepare(*manager, *contexts_);
        }
        Stop();
    }

    void Stop()
    {
        contexts_.reset();
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
        psdk::testing::SetLegacyPrefsFolder("");
    }

    // "id name KIND active visible" of each listed preset, and the named
    // records and the active preset of the household member's store, at a
    // start.
    std::vector<std::string> Seen(bool legacy)
    {
        std::vector<std::string> lines;
        {
            auto manager = Start(legacy);
            for (const ReadingPresetInfo& info : manager->PresetInfoList()) {
                lines.push_back(std::to_string(info.id) + " " + info.name + " " +
                                PresetTypeName(info.type, info.built_in_type) + (info.active ? " active" : " -") +
                                (info.visible ? " visible" : " hidden"));
            }
        }
        Stop();
        // Records nothing lists (a fallback record) and what record 0 says
        // of them count too.
        const std::string guest = cache_ + "psdk-presets.db";
        if (std::filesystem::exists(guest)) {
            for (const Row& row : StoreRows(guest)) {
                if (std::get<1>(row) == kTypeKey || std::get<1>(row) == kLastUsedNonBuiltInKey) {
                    lines.push_back("guest: " + std::to_string(std::get<0>(row)) + " " + std::get<1>(row) + " " +
                                    std::get<2>(row));
                }
            }
        }
        const std::string member = cache_ + "A1B2C3psdk-presets.db";
        if (std::filesystem::exists(member)) {
            for (const Row& row : StoreRows(member)) {
                if (std::get<1>(row) == kNameKey) {
                    lines.push_back("member: " + std::to_string(std::get<0>(row)) + " " + std::get<2>(row));
                } else if (std::get<1>(row) == kActiveKey) {
                    lines.push_back("member: " + std::to_string(std::get<0>(row)) + " ACTIVE " + std::get<2>(row));
                }
            }
        }
        return lines;
    }

    std::shared_ptr<ContextManager> contexts_;
    std::string cache_;
};

TEST_F(KilledOperationsTest, AKillLeavesThePresetsAsBeforeOrAsAfterNeverBetween)
{
    const std::string menuDocument = ReadText(MENU_MIGRATION_JSON);
    const std::string large = LargeImport(500);
    const Operation importMenu = [&](ReadingPresetsManagerImpl& m, ContextManager&) { m.MigratePresets(menuDocument); };
    const Operation importLarge = [&](ReadingPresetsManagerImpl& m, ContextManager&) { m.MigratePresets(large); };
    const Operation reset = [](ReadingPresetsManagerImpl&, ContextManager& contexts) { contexts.ResetToDefaults(); };
    const Operation deleteActive = [](ReadingPresetsManagerImpl& m, ContextManager&) { m.deletePreset(1); };
    const Operation makeCustom = [](ReadingPresetsManagerImpl& m, ContextManager&) {
        const auto active = m.ActivePreset();
        ASSERT_TRUE(active->SetFontSizeIndex(active->FontSizeIndex() == 4 ? 3 : 4));
    };
    const Operation update = [](ReadingPresetsManagerImpl& m, ContextManager&) { ASSERT_TRUE(m.UpdatePreset(1)); };
    // "Dusk" left for a built-in preset and deleted there: its record stays
    // as the built-in preset's fallback.
    const Operation makeFallback = [](ReadingPresetsManagerImpl& m, ContextManager&) {
        ASSERT_TRUE(m.changePreset(kCompactPresetId));
        ASSERT_TRUE(m.deletePreset(1));
    };
    const Operation toNight = [](ReadingPresetsManagerImpl& m, ContextManager&) { ASSERT_TRUE(m.changePreset(2)); };
    const Operation toBuiltIn = [](ReadingPresetsManagerImpl& m, ContextManager&) {
        ASSERT_TRUE(m.changePreset(kCompactPresetId));
    };
    const char kClearing[] = "=DELETE FROM \"PSDKPresets\"";
    const char kGuest[] = "psdk-presets.db";
    const char kMember[] = "A1B2C3psdk-presets.db";

    struct Case {
        const char* name;
        Operation operation; // empty: the first start's import of the earlier settings
        KillPoint kill;
        Operation prepare = nullptr; // at a start of its own, before the operation's
    };
    const Case cases[] = {
        {"menu import, after the clearing", importMenu, {kGuest, true, kClearing, ""}},
        {"menu import, after the rows", importMenu, {kGuest, true, "'Custom'", kClearing}},
        {"menu import, before ACTIVE", importMenu, {kGuest, false, "'ACTIVE'", kClearing}},
        {"500-element import, half of the rows in", importLarge, {kGuest, true, "'Imp250'", kClearing}},
        {"reset, before ACTIVE", reset, {kGuest, false, "'ACTIVE'", "DELETE FROM \"PSDKPresets\" WHERE"}},
        {"deleting the active preset, before CUSTOM", deleteActive, {kGuest, false, "'CUSTOM'", ""}},
        {"first start, after the guest's file is made", nullptr, {kGuest, true, "CREATE TABLE", ""}},
        {"first start, before the guest's presets", nullptr, {kGuest, false, "'Blue'", ""}},
        {"first start, after the member's file is made", nullptr, {kMember, true, "CREATE TABLE", ""}},
        {"first start, before the member's presets", nullptr, {kMember, false, "'NAME'", ""}},
        {"first start, before the member's ACTIVE", nullptr, {kMember, false, "'ACTIVE'", ""}},
        {"updating from the custom preset, before ACTIVE", update,
         {kGuest, false, "'ACTIVE'", "DELETE FROM \"PSDKPresets\" WHERE"}, makeCustom},
        {"activating a preset, before the fallback is deleted", toNight,
         {kGuest, false, "DELETE FROM \"PSDKPresets\" WHERE", ""}, makeFallback},
        {"activating a built-in preset, before ACTIVE", toBuiltIn, {kGuest, false, "'ACTIVE'", ""}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool migration = !c.operation;
        // What the operation gives when nothing stops it.
        UseRoot("whole" + std::to_string(run));
        std::vector<std::string> before;
        if (!migration) {
            SavePresets();
            Prepare(c.prepare);
            before = Seen(false);
            {
                auto manager = Start(false);
                c.operation(*manager, *contexts_);
            }
            Stop();
        }
        const std::vector<std::string> after = Seen(migration);
        ASSERT_NE(before, after);

        UseRoot("killed" + std::to_string(run++));
        if (!migration) {
            SavePresets();
            Prepare(c.prepare);
        }
        EXPECT_EXIT(
            {
                Arm(c.kill);
                {
                    auto manager = Start(migration);
                    if (!migration) {
                        c.operation(*manager, *contexts_);
                    }
                }
                // Closing the store writes what the operation left queued.
                Stop();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        // The next start: an import the kill cut short is done again.
        const std::vector<std::string> seen = Seen(migration);
        if (migration) {
            EXPECT_EQ(seen, after);
        } else {
            EXPECT_TRUE(seen == before || seen == after) << ::testing::PrintToString(seen);
        }
    }
}

} // namespace
} // namespace presets
} // namespace psdk
