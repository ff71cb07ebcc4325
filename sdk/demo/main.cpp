// lumisk-demo: the presets library as the settings menu starts it (e-paper
// device, guest user, an English book, preset themes on), then one command:
//
//   lumisk-demo [--cache DIR] list
//   lumisk-demo [--cache DIR] set SETTING VALUE
//   lumisk-demo [--cache DIR] save NAME | activate ID | rename ID NAME
//   lumisk-demo [--cache DIR] hide ID | show ID | delete ID
//   lumisk-demo [--cache DIR] user ID TYPE | reset
//   lumisk-demo [--cache DIR] import FILE
//   lumisk-demo [--cache DIR] migrate PREFS
//   lumisk-demo [--cache DIR] update
//
// DIR is the library's cache folder (made when missing) and must end in
// "/var/local/wpp": the library derives every fixed path from the device
// root above it. Without it the compile-time device root holds the cache. SETTING is a setting's
// name (FONT_SIZE, BRIGHTNESS, ...); VALUE a number, or ON / OFF for the
// on/off settings. save turns the custom preset (made by a set) into a
// preset of the reader's own; ID is a preset's id as the list shows it.
// user switches from the guest to the user with that direct id and user
// type (3 is the guest, whose id may be empty); reset resets the contexts,
// which brings the presets back to their first state. FILE holds the presets
// JSON the settings menu hands over from the earlier reading application;
// PREFS is that application's prefs folder, read at the first start (when
// the guest has no presets store yet). The preset list follows, and what an
// observer of the presets received. The exit status is 1 when the library
// refused the command, 2 for a command it never saw. update runs the
// library's version updater as the e-paper device would (true only when its
// handlers ran, so on the first run of this version) and prints the version
// store's rows.

#include "ReadingPresetsManagerImpl.h"
#include "core/FileSystemUtils.h"
#include "testing/Seams.h"

#include "psdk/framework/RunUpdater.h"

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetsManager.h"
#include "psdk/presets/ReadingPresetsObserver.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

using namespace psdk::presets;

const char kUsage[] =
    "usage: lumisk-demo [--cache DIR] list\n"
    "       lumisk-demo [--cache DIR] set SETTING VALUE\n"
    "       lumisk-demo [--cache DIR] save NAME | activate ID | rename ID NAME\n"
    "       lumisk-demo [--cache DIR] hide ID | show ID | delete ID\n"
    "       lumisk-demo [--cache DIR] user ID TYPE | reset\n"
    "       lumisk-demo [--cache DIR] import FILE | migrate PREFS\n"
    "       lumisk-demo [--cache DIR] update\n"
    "DIR ends in /var/local/wpp; SETTING is a setting name, VALUE a number or ON/OFF;\n"
    "ID a preset id (for user: the user's direct id), TYPE a user type;\n"
    "FILE a presets JSON text; PREFS the earlier application's prefs folder\n";

// Writes down everything the presets library tells its observers.
class Recorder : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override { heard.push_back("presets list changed"); }
    void OnPresetInfoChanged(const std::vector<int>& ids) override
    {
        std::string line = "preset info changed:";
        for (const int id : ids) {
            line += " " + std::to_string(id);
        }
        heard.push_back(line);
    }
    void OnAaSettingsChanged(const std::vector<AaSettingType>& types) override
    {
        std::string line = "settings changed:";
        for (const AaSettingType type : types) {
            line += " " + AaSettingTypeToString(type);
        }
        heard.push_back(line);
    }

    std::vector<std::string> heard;
};

bool ParseInt(const std::string& text, int& out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

using Setter = std::function<bool(ReadingPreset&, const std::string&, bool&)>;

Setter IntSetter(bool (ReadingPreset::*set)(int))
{
    return [set](ReadingPreset& preset, const std::string& text, bool& parsed) {
        int value = 0;
        parsed = ParseInt(text, value);
        return parsed && (preset.*set)(value);
    };
}

Setter ToggleSetter(bool (ReadingPreset::*set)(ToggleStatus))
{
    return [set](ReadingPreset& preset, const std::string& text, bool& parsed) {
        parsed = text == "ON" || text == "OFF";
        return parsed && (preset.*set)(text == "ON" ? ToggleStatus::ON : ToggleStatus::OFF);
    };
}

const std::map<AaSettingType, Setter>& Setters()
{
    static const std::map<AaSettingType, Setter> setters{
        {AaSettingType::BRIGHTNESS, IntSetter(&ReadingPreset::SetBrightness)},
        {AaSettingType::CONTRAST, IntSetter(&ReadingPreset::SetContrastIndex)},
        {AaSettingType::FONT_BOLDNESS, IntSetter(&ReadingPreset::setBoldness)},
        {AaSettingType::FONT_SIZE, IntSetter(&ReadingPreset::SetFontSizeIndex)},
        {AaSettingType::ANIMATION, ToggleSetter(&ReadingPreset::SetAnimations)},
        {AaSettingType::PAGE_REFRESH, ToggleSetter(&ReadingPreset::SetPageRefresh)},
        {AaSettingType::READING_CLOCK, ToggleSetter(&ReadingPreset::SetReadingClock)},
        {AaSettingType::HIGHLIGHT_MENU, ToggleSetter(&ReadingPreset::SetHighlightMenu)},
    };
    return setters;
}

void PrintList(ReadingPresetsManager& manager)
{
    std::printf("presets (id, name, kind, active, visible):\n");
    for (const ReadingPresetInfo& info : manager.PresetInfoList()) {
        std::printf("  %6d  %-12s %-13s %-6s %s\n", info.id, info.name.c_str(),
                    PresetTypeName(info.type, info.built_in_type).c_str(), info.active ? "active" : "-",
                    info.visible ? "visible" : "hidden");
    }
}

// A command on the presets: how many words follow its name, which of them
// (1-based, 0 for none) is a number, and what it does; false when the
// library refused it.
struct PresetCommand {
    std::size_t words;
    std::size_t number_at;
    std::function<bool(ReadingPresetsManager&, ContextManager&, const std::vector<std::string>&, int)> run;
};

const std::map<std::string, PresetCommand>& PresetCommands()
{
    using Args = std::vector<std::string>;
    static const std::map<std::string, PresetCommand> commands{
        {"save", {1, 0, [](ReadingPresetsManager& m, ContextManager&, const Args& a, int) {
                      const bool saved = m.SavePreset(a[1]);
                      if (saved) {
                          std::printf("saved as preset %d\n", m.ActivePreset()->Id());
                      }
                      return saved;
                  }}},
        {"activate", {1, 1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) {
                          return m.changePreset(id);
                      }}},
        {"rename", {2, 1, [](ReadingPresetsManager& m, ContextManager&, const Args& a, int id) {
                        return m.RenamePreset(id, a[2]);
                    }}},
        {"hide", {1, 1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) { return m.HidePreset(id); }}},
        {"show", {1, 1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) { return m.ShowPreset(id); }}},
        {"delete", {1, 1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) {
                        return m.deletePreset(id);
                    }}},
        {"user", {2, 2, [](ReadingPresetsManager&, ContextManager& c, const Args& a, int type) {
                      return c.SetUserContext(UserContext{a[1], type});
                  }}},
        {"reset", {0, 0, [](ReadingPresetsManager&, ContextManager& c, const Args&, int) {
                       c.ResetToDefaults();
                       return true;
                   }}},
    };
    return commands;
}

// The updater, then every row of its version store, read as they are on
// disk.
int RunUpdate()
{
    const bool ran = psdk::framework::RunEinkUpdater();
    std::printf("RunEinkUpdater: %s\n", ran ? "true" : "false");
    const std::string path = psdk::core::GetCachePath() + "psdk-updates.db";
    std::printf("version store %s, table PSDKUpdates (id, key, value):\n", path.c_str());
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    SQLite::Statement rows(database, "SELECT ID, Key, Value FROM \"PSDKUpdates\" ORDER BY ID, Key");
    while (rows.executeStep()) {
        std::printf("  %d  %s  %s\n", rows.getColumn(0).getInt(), rows.getColumn(1).getString().c_str(),
                    rows.getColumn(2).getString().c_str());
    }
    return 0;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--cache") {
        std::string cache = args[1];
        while (cache.size() > 1 && cache.back() == '/') {
            cache.pop_back();
        }
        const std::string tail = "/var/local/wpp";
        if (!EndsWith(cache, tail)) {
            std::fprintf(stderr, "lumisk-demo: --cache %s does not end in %s\n%s", args[1].c_str(), tail.c_str(),
                         kUsage);
            return 2;
        }
        std::error_code failed;
        std::filesystem::create_directories(cache, failed);
        if (failed) {
            std::fprintf(stderr, "lumisk-demo: cannot make %s: %s\n", cache.c_str(), failed.message().c_str());
            return 1;
        }
        psdk::testing::SetDeviceRoot(cache.substr(0, cache.size() - tail.size()));
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() == 1 && args[0] == "update") {
        try {
            return RunUpdate();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "lumisk-demo: %s\n", error.what());
            return 1;
        }
    }
    const bool list = args.size() == 1 && args[0] == "list";
    const bool set = args.size() == 3 && args[0] == "set";
    const PresetCommand* command = nullptr;
    if (!args.empty()) {
        const auto found = PresetCommands().find(args[0]);
        if (found != PresetCommands().end() && args.size() == 1 + found->second.words) {
            command = &found->second;
        }
    }
    const bool import = args.size() == 2 && args[0] == "import";
    const bool migrate = args.size() == 2 && args[0] == "migrate";
    if (!list && !set && command == nullptr && !import && !migrate) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    int number = 0;
    if (command != nullptr && command->number_at != 0 && !ParseInt(args[command->number_at], number)) {
        std::fprintf(stderr, "lumisk-demo: %s is no number\n%s", args[command->number_at].c_str(), kUsage);
        return 2;
    }
    AaSettingType setting = AaSettingType::INVALID;
    if (set && (!AaSettingTypeFromString(args[1], setting) || Setters().count(setting) == 0)) {
        std::fprintf(stderr, "lumisk-demo: cannot set %s; settable here:", args[1].c_str());
        for (const auto& entry : Setters()) {
            std::fprintf(stderr, " %s", AaSettingTypeToString(entry.first).c_str());
        }
        std::fprintf(stderr, "\n");
        return 2;
    }

    std::string importText;
    if (import) {
        std::ifstream file(args[1], std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (!file) {
            std::fprintf(stderr, "lumisk-demo: cannot read %s\n", args[1].c_str());
            return 1;
        }
        importText = text.str();
    }
    if (migrate) {
        std::string folder = args[1];
        if (folder.empty() || folder.back() != '/') {
            folder += '/';
        }
        psdk::testing::SetLegacyPrefsFolder(folder);
    }

    int status = 0;
    try {
        // The first start reads the earlier application's folder only for
        // a user without a presets store.
        const auto contexts = ContextManager::CreateInstanceWithUserContext(
            DeviceContext{3, 300, 1.0f}, UserContext{"", 3}, BookContext{1, 11, "en", 0x18},
            ViewContext{1264, 1680, 1});
        // As the library decides: a store cut short before its first start
        // completed is migrated again.
        const bool storeExisted = migrate && ReadingPresetsManagerImpl::PresetsDatabaseExists(contexts);
        contexts->SetPresetThemesEnabled(true);
        const auto manager = ReadingPresetsManager::CreateInstance(contexts);
        const auto recorder = std::make_shared<Recorder>();
        manager->AddObserver(recorder);
        if (migrate) {
            std::printf(storeExisted ? "the guest's presets store exists already: nothing migrated from %s\n"
                                     : "first start: migrated the earlier settings from %s\n",
                        args[1].c_str());
        }
        if (import) {
            manager->MigratePresets(importText);
            std::printf("imported %s\n", args[1].c_str());
        }
        if (set) {
            const std::shared_ptr<ReadingPreset> active = manager->ActivePreset();
            bool parsed = false;
            const bool done = Setters().at(setting)(*active, args[2], parsed);
            if (!parsed) {
                std::fprintf(stderr, "lumisk-demo: %s is no value for %s\n", args[2].c_str(), args[1].c_str());
                status = 2;
            } else {
                std::printf("set %s %s on the active preset: %s\n", args[1].c_str(), args[2].c_str(),
                            done ? "accepted" : "refused");
                status = done ? 0 : 1;
            }
        }
        if (command != nullptr) {
            std::string line;
            for (const std::string& arg : args) {
                line += (line.empty() ? "" : " ") + (arg.empty() ? std::string("\"\"") : arg);
            }
            const bool done = command->run(*manager, *contexts, args, number);
            std::printf("%s: %s\n", line.c_str(), done ? "accepted" : "refused");
            status = done ? 0 : 1;
        }
        PrintList(*manager);
        std::printf("the observer received:%s\n", recorder->heard.empty() ? " nothing" : "");
        for (const std::string& line : recorder->heard) {
            std::printf("  %s\n", line.c_str());
        }
        manager->RemoveObserver(recorder);
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumisk-demo: %s\n", error.what());
        return 1;
    }
    return status;
}
