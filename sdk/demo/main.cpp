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
// observer of the presets received. update runs the library's version
// updater as the e-paper device would (true only when its handlers ran, so
// on the first run of this version) and prints the version store's rows.
//
// import says how many presets it added (those the list did not hold
// before); one that added none says so on standard error and fails.
//
// The exit status is 1 when the library refused the command, an import
// added no preset or FILE / PREFS cannot be read, 2 for a command line this
// program does not take (its reason, then the usage, on standard error).
// The command line and FILE / PREFS are checked before DIR is made or the
// library opened.

#include "ReadingPresetsManagerImpl.h"
#include "core/FileSystemUtils.h"
#include "testing/Seams.h"

#include "psdk/framework/RunUpdater.h"

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetsManager.h"
#include "psdk/presets/ReadingPresetsObserver.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// How a setting's VALUE is written on the command line, and what sets it on
// a preset; checked before the library is opened.
struct Setting {
    bool (ReadingPreset::*setNumber)(int);
    bool (ReadingPreset::*setToggle)(ToggleStatus);
};

const std::map<AaSettingType, Setting>& Settings()
{
    static const std::map<AaSettingType, Setting> settings{
        {AaSettingType::BRIGHTNESS, {&ReadingPreset::SetBrightness, nullptr}},
        {AaSettingType::CONTRAST, {&ReadingPreset::SetContrastIndex, nullptr}},
        {AaSettingType::FONT_BOLDNESS, {&ReadingPreset::setBoldness, nullptr}},
        {AaSettingType::FONT_SIZE, {&ReadingPreset::SetFontSizeIndex, nullptr}},
        {AaSettingType::ANIMATION, {nullptr, &ReadingPreset::SetAnimations}},
        {AaSettingType::PAGE_REFRESH, {nullptr, &ReadingPreset::SetPageRefresh}},
        {AaSettingType::READING_CLOCK, {nullptr, &ReadingPreset::SetReadingClock}},
        {AaSettingType::HIGHLIGHT_MENU, {nullptr, &ReadingPreset::SetHighlightMenu}},
    };
    return settings;
}

// `text` as a value of `setting` (a number, or 1/0 for ON/OFF); false when
// it is none.
bool ParseSettingValue(const Setting& setting, const std::string& text, int& value)
{
    if (setting.setNumber != nullptr) {
        return ParseInt(text, value);
    }
    value = text == "ON" ? 1 : 0;
    return text == "ON" || text == "OFF";
}

bool ApplySetting(const Setting& setting, ReadingPreset& preset, int value)
{
    return setting.setNumber != nullptr ? (preset.*setting.setNumber)(value)
                                        : (preset.*setting.setToggle)(value != 0 ? ToggleStatus::ON : ToggleStatus::OFF);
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

// The words each command takes after its name, as the usage names them.
const std::map<std::string, std::vector<std::string>>& CommandWords()
{
    static const std::map<std::string, std::vector<std::string>> words{
        {"list", {}},
        {"set", {"SETTING", "VALUE"}},
        {"save", {"NAME"}},
        {"activate", {"ID"}},
        {"rename", {"ID", "NAME"}},
        {"hide", {"ID"}},
        {"show", {"ID"}},
        {"delete", {"ID"}},
        {"user", {"ID", "TYPE"}},
        {"reset", {}},
        {"import", {"FILE"}},
        {"migrate", {"PREFS"}},
        {"update", {}},
    };
    return words;
}

// A word of the command line as a reason shows it: an empty one as "".
std::string Shown(const std::string& word)
{
    return word.empty() ? std::string("\"\"") : word;
}

// Why `args` (a command and the words after it) is no command line of this
// program; empty when it is one. Says nothing of the values.
std::string WrongShape(const std::vector<std::string>& args)
{
    if (args.empty()) {
        return "no command given";
    }
    const auto found = CommandWords().find(args[0]);
    if (found == CommandWords().end()) {
        return (args[0].rfind('-', 0) == 0 ? "unknown option " : "unknown command ") + Shown(args[0]);
    }
    const std::vector<std::string>& words = found->second;
    if (args.size() - 1 < words.size()) {
        return args[0] + " needs " + words[args.size() - 1];
    }
    if (args.size() - 1 > words.size()) {
        return "unexpected word " + Shown(args[words.size() + 1]) + " after " + args[0];
    }
    return "";
}

// The reason on standard error, then the usage; the status of a command
// line this program does not take.
int Refuse(const std::string& why)
{
    std::fprintf(stderr, "lumisk-demo: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// The whole content of the file at `path` into `text`; false with the
// system's reason in `why` when it cannot be read (a folder among them).
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// Whether `path` is a folder this process can list; the system's reason in
// `why` when not.
bool FolderReadable(const std::string& path, std::string& why)
{
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    ::closedir(folder);
    return true;
}

// A command on the presets: which of the words after its name (1-based, 0
// for none) is a number, and what it does; false when the library refused it.
struct PresetCommand {
    std::size_t number_at;
    std::function<bool(ReadingPresetsManager&, ContextManager&, const std::vector<std::string>&, int)> run;
};

const std::map<std::string, PresetCommand>& PresetCommands()
{
    using Args = std::vector<std::string>;
    static const std::map<std::string, PresetCommand> commands{
        {"save", {0, [](ReadingPresetsManager& m, ContextManager&, const Args& a, int) {
                      const bool saved = m.SavePreset(a[1]);
                      if (saved) {
                          std::printf("saved as preset %d\n", m.ActivePreset()->Id());
                      }
                      return saved;
                  }}},
        {"activate", {1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) {
                          return m.changePreset(id);
                      }}},
        {"rename", {1, [](ReadingPresetsManager& m, ContextManager&, const Args& a, int id) {
                        return m.RenamePreset(id, a[2]);
                    }}},
        {"hide", {1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) { return m.HidePreset(id); }}},
        {"show", {1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) { return m.ShowPreset(id); }}},
        {"delete", {1, [](ReadingPresetsManager& m, ContextManager&, const Args&, int id) {
                        return m.deletePreset(id);
                    }}},
        {"user", {2, [](ReadingPresetsManager&, ContextManager& c, const Args& a, int type) {
                      return c.SetUserContext(UserContext{a[1], type});
                  }}},
        {"reset", {0, [](ReadingPresetsManager&, ContextManager& c, const Args&, int) {
                       c.ResetToDefaults();
                       return true;
                   }}},
    };
    return commands;
}

// How many presets of `after` `before` did not list: a preset counts as
// added unless one with its id, name and kind was there already (an import
// that replaces the presets may give a new one a freed id).
int CountAdded(const std::vector<ReadingPresetInfo>& before, const std::vector<ReadingPresetInfo>& after)
{
    int added = 0;
    for (const ReadingPresetInfo& preset : after) {
        bool listed = false;
        for (const ReadingPresetInfo& earlier : before) {
            listed = listed || (earlier.id == preset.id && earlier.name == preset.name &&
                                earlier.type == preset.type && earlier.built_in_type == preset.built_in_type);
        }
        added += listed ? 0 : 1;
    }
    return added;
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
    // The whole command line and every value in it are checked before the
    // cache folder is made or the library opened: a wrong one leaves
    // nothing behind.
    const std::string tail = "/var/local/wpp";
    std::string cache;
    if (!args.empty() && args[0] == "--cache") {
        if (args.size() == 1) {
            return Refuse("--cache needs DIR");
        }
        cache = args[1];
        while (cache.size() > 1 && cache.back() == '/') {
            cache.pop_back();
        }
        if (!EndsWith(cache, tail)) {
            return Refuse("--cache " + Shown(args[1]) + " does not end in " + tail);
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    const std::string wrong = WrongShape(args);
    if (!wrong.empty()) {
        return Refuse(wrong);
    }
    const bool update = args[0] == "update";
    const bool set = args[0] == "set";
    const bool import = args[0] == "import";
    const bool migrate = args[0] == "migrate";
    const auto found = PresetCommands().find(args[0]);
    const PresetCommand* command = found == PresetCommands().end() ? nullptr : &found->second;

    int number = 0;
    if (command != nullptr && command->number_at != 0 && !ParseInt(args[command->number_at], number)) {
        return Refuse(Shown(args[command->number_at]) + " is no number");
    }
    AaSettingType setting = AaSettingType::INVALID;
    int settingValue = 0;
    if (set) {
        if (!AaSettingTypeFromString(args[1], setting) || Settings().count(setting) == 0) {
            std::string why = "cannot set " + Shown(args[1]) + "; settable here:";
            for (const auto& entry : Settings()) {
                why += " " + AaSettingTypeToString(entry.first);
            }
            return Refuse(why);
        }
        if (!ParseSettingValue(Settings().at(setting), args[2], settingValue)) {
            return Refuse(Shown(args[2]) + " is no value for " + args[1]);
        }
    }
    std::string importText;
    std::string why;
    if (import && !ReadWholeFile(args[1], importText, why)) {
        std::fprintf(stderr, "lumisk-demo: cannot read %s: %s\n", args[1].c_str(), why.c_str());
        return 1;
    }
    if (migrate && !FolderReadable(args[1], why)) {
        std::fprintf(stderr, "lumisk-demo: cannot read the folder %s: %s\n", args[1].c_str(), why.c_str());
        return 1;
    }

    if (!cache.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(cache, failed);
        if (failed) {
            std::fprintf(stderr, "lumisk-demo: cannot make %s: %s\n", cache.c_str(), failed.message().c_str());
            return 1;
        }
        psdk::testing::SetDeviceRoot(cache.substr(0, cache.size() - tail.size()));
    }
    if (update) {
        try {
            return RunUpdate();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "lumisk-demo: %s\n", error.what());
            return 1;
        }
    }
    if (migrate) {
        std::string folder = args[1];
        if (folder.back() != '/') {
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
            // The library says nothing of what an import took: the list
            // before and after does.
            const std::vector<ReadingPresetInfo> before = manager->PresetInfoList();
            manager->MigratePresets(importText);
            const int added = CountAdded(before, manager->PresetInfoList());
            if (added > 0) {
                std::printf("imported %s: %d preset%s added\n", args[1].c_str(), added, added == 1 ? "" : "s");
            } else {
                std::fprintf(stderr, "lumisk-demo: importing %s added no preset\n", args[1].c_str());
                status = 1;
            }
        }
        if (set) {
            const bool done = ApplySetting(Settings().at(setting), *manager->ActivePreset(), settingValue);
            std::printf("set %s %s on the active preset: %s\n", args[1].c_str(), args[2].c_str(),
                        done ? "accepted" : "refused");
            status = done ? 0 : 1;
        }
        if (command != nullptr) {
            std::string line;
            for (const std::string& arg : args) {
                line += (line.empty() ? "" : " ") + Shown(arg);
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
