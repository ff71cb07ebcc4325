#include "migration/ConfigDataReader.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <utility>

#include <glib.h>

#include "EnumNames.h"
#include "migration/LegacyTextFile.h"
#include "migration/LegacyValues.h"
#include "migration/PropertiesFile.h"
#include "pndk/core/Logger.h"
#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"
#include "pndk/fs/FileHandle.h"

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;
using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

constexpr const char* kTag = "ConfigDataReader";
constexpr int kError = 2;
constexpr int kInfo = 4;
constexpr int kDebug = 5;

constexpr const char* kHighlightMenuSuffix = "highlightsMenu.preferences";

bool IsRegularFile(const std::string& path)
{
    const pndk::fs::FileHandle file(path);
    return file.Exists() && file.IsFile();
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void TakeToggle(const JsonObject& object, const char* key, ToggleStatus& field)
{
    const JsonValue value = object.Get(key);
    if (value.IsBoolean()) {
        field = value.ToBoolean() ? ToggleStatus::ON : ToggleStatus::OFF;
    }
}

void TakeIndex(const JsonObject& object, const char* key, std::int32_t& field)
{
    const JsonValue value = object.Get(key);
    if (value.IsNumber()) {
        field = value.ToInteger();
    }
}

void TakeText(const JsonObject& object, const char* key, std::string& field)
{
    const JsonValue value = object.Get(key);
    if (value.IsString()) {
        field = value.ToString();
    }
}

LegacyPresetConfig PresetFromJson(const JsonObject& object, const std::string& internalName)
{
    LegacyPresetConfig preset;
    preset.internal_name = internalName;
    preset.preset_type = PresetTypeFromLegacyName(internalName);
    preset.built_in_type = BuiltInTypeFromLegacyName(internalName);
    Logger::Log(kDebug, kTag, "Preset native type %s, reading preset type: %s, built in type: %s",
                internalName.c_str(), EnumName(preset.preset_type).c_str(), EnumName(preset.built_in_type).c_str());
    TakeToggle(object, "hasClock", preset.has_clock);
    TakeIndex(object, "orientationIndex", preset.orientation_index);
    TakeIndex(object, "marginIndex", preset.margin_index);
    TakeIndex(object, "justificationIndex", preset.justification_index);
    TakeToggle(object, "isShown", preset.is_shown);
    TakeIndex(object, "readingProgress", preset.reading_progress_index);
    TakeText(object, "presetDisplayName", preset.display_name);
    TakeText(object, "readingProgressString", preset.reading_progress_text);
    const JsonValue fonts = object.Get("fontLangMap");
    if (fonts.IsObject()) {
        const JsonObject map = fonts.InspectObject();
        for (const std::string& language : map.Keys()) {
            const JsonValue font = map.Get(language);
            if (font.IsString()) {
                preset.font_by_language.emplace(language, font.ToString());
            }
        }
    }
    TakeIndex(object, "fontSizeIndex", preset.font_size_index);
    TakeIndex(object, "lineSpacingIndex", preset.line_spacing_index);
    TakeIndex(object, "boldIndex", preset.bold_index);
    TakeIndex(object, "ordinal", preset.ordinal);
    return preset;
}

// The entries of a properties file in ascending key order, so that the
// first of several entries decides the same way on every start.
std::vector<std::pair<std::string, std::string>> SortedEntries(const PropertiesMap& properties)
{
    std::vector<std::pair<std::string, std::string>> entries(properties.begin(), properties.end());
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

ConfigDataReader::ConfigDataReader(const std::string& prefsDirectory) : prefs_directory_(prefsDirectory) {}

bool ConfigDataReader::HasUser(const std::string& userId) const
{
    return std::find(users_.begin(), users_.end(), MigrationUser(userId)) != users_.end();
}

bool ConfigDataReader::ReadUserData(const std::string& currentUserId, const int& currentUserType)
{
    users_.emplace_back(MigrationUser::kGuestId, MigrationUser::kGuest);
    if (currentUserType != MigrationUser::kGuest) {
        users_.emplace_back(currentUserId, currentUserType);
    }
    const std::string path = prefs_directory_ + "household.json";
    std::string text;
    if (!ReadLegacyTextFile(path, text)) {
        // Also a file too large to be the earlier application's.
        Logger::Log(kDebug, kTag, "Could not read user profile data at %s.", path.c_str());
        return true;
    }
    const JsonObject household(text);
    const JsonValue members = household.Get("members");
    if (household.Empty() || !household.Has("members") || !members.IsArray()) {
        Logger::Log(kDebug, kTag, "Could not locate members array at %s.", path.c_str());
        return true;
    }
    const JsonArray list = members.InspectArray();
    for (int i = 0; i < list.Size(); ++i) {
        const JsonObject member = list.At(i).InspectObject();
        const JsonValue directedId = member.Get("directedId");
        if (!directedId.IsString()) {
            Logger::Log(kError, kTag, "Could not find direct_id for user");
            continue;
        }
        const JsonValue role = member.Get("householdRole");
        const bool child = role.IsString() && role.ToString() == "CHILD";
        const std::string id = directedId.ToString();
        if (HasUser(id)) {
            continue;
        }
        Logger::Log(kDebug, kTag, "Adding user of type %s", child ? "CHILD" : "PRIMARY");
        users_.emplace_back(id, child ? MigrationUser::kChild : MigrationUser::kPrimary);
    }
    Logger::Log(kDebug, kTag, "Number of users added %d", static_cast<int>(users_.size()));
    return true;
}

bool ConfigDataReader::ReadPresetConfigs()
{
    const std::string directoryPath = prefs_directory_ + "preset";
    const pndk::fs::FileHandle directory(directoryPath);
    if (!directory.Exists()) {
        Logger::Log(kError, kTag, "The preset directory does not exist %s", directoryPath.c_str());
        return true;
    }
    if (!directory.IsDirectory()) {
        Logger::Log(kError, kTag, "Could not open directory for presets at %s", directoryPath.c_str());
        return true;
    }
    // Name order rather than the file system's, so that which preset of a
    // kind comes first does not change from one device to the next. Only
    // the first names are kept while listing, so a flooded folder costs
    // time in proportion to its size but no more memory.
    std::set<std::string> names;
    long long listed = 0;
    for (pndk::fs::FileIterator entry = directory.Begin(); entry != pndk::fs::FileHandle::End(); ++entry) {
        ++listed;
        names.insert((*entry).FileName());
        if (names.size() > static_cast<std::size_t>(kMaxPresetFiles)) {
            names.erase(std::prev(names.end()));
        }
    }
    if (listed > kMaxPresetFiles) {
        Logger::Log(kError, kTag, "Skipping %lld entries of the preset directory %s beyond the first %d",
                    listed - kMaxPresetFiles, directoryPath.c_str(), kMaxPresetFiles);
    }
    for (const std::string& name : names) {
        const std::string path = directoryPath + "/" + name;
        std::string text;
        if (!ReadLegacyTextFile(path, text)) {
            Logger::Log(kError, kTag, "Unable to open file %s", path.c_str());
            continue;
        }
        const JsonObject object(text);
        const JsonValue internalName = object.Get("presetInternalName");
        if (object.Empty() || !internalName.IsString()) {
            Logger::Log(kError, kTag, "Ignoring preset file %s, possibly corrupt.", path.c_str());
            continue;
        }
        legacy_presets_.push_back(PresetFromJson(object, internalName.ToString()));
    }
    Logger::Log(kDebug, kTag, "Number of presets added %d", static_cast<int>(legacy_presets_.size()));
    return true;
}

bool ConfigDataReader::ReadAppPrefs()
{
    const PropertiesMap utilities = ReadPropertiesFile(prefs_directory_ + "app_utilities.preferences");
    const auto startActions = utilities.find("START_ACTIONS");
    if (startActions != utilities.end()) {
        Logger::Log(kDebug, kTag, "About_the_book setting is %s", startActions->second.c_str());
        app_prefs_.about_this_book = ToggleStatusFromText(startActions->second);
    } else {
        Logger::Log(kDebug, kTag, "About_the_book setting is not found");
    }

    const PropertiesMap mentions = ReadPropertiesFile(prefs_directory_ + "book_mentions.preferences");
    const auto mentionsEnabled = mentions.find("isEnabled");
    if (mentionsEnabled != mentions.end()) {
        Logger::Log(kDebug, kTag, "Book_mentions setting is %s", mentionsEnabled->second.c_str());
        app_prefs_.book_mentions = ToggleStatusFromText(mentionsEnabled->second);
        Logger::Log(kDebug, kTag, "Book mentions setting is %s", ToggleStatusToString(app_prefs_.book_mentions).c_str());
    } else {
        Logger::Log(kDebug, kTag, "Book_mentions setting is not found");
    }

    ReadLanguageLayer();

    const PropertiesMap highlights = ReadPropertiesFile(prefs_directory_ + "com.zentro.ebook.booklet.reader/phls");
    const auto highlightsEnabled = highlights.find("ENABLED");
    if (highlightsEnabled != highlights.end()) {
        Logger::Log(kDebug, kTag, "Popular highlights setting is %s", highlightsEnabled->second.c_str());
        app_prefs_.popular_highlights = ToggleStatusFromText(highlightsEnabled->second);
    } else {
        Logger::Log(kDebug, kTag, "Popular highlights enabled setting is not found");
    }

    ReadHighlightMenus();
    return true;
}

void ConfigDataReader::ReadLanguageLayer()
{
    const PropertiesMap languageLayer = ReadPropertiesFile(prefs_directory_ + "language_layer.preferences");
    if (languageLayer.empty()) {
        Logger::Log(kDebug, kTag, "No language layer configs found");
        return;
    }
    for (const auto& entry : SortedEntries(languageLayer)) {
        ParseLanguageLayerEntry(app_prefs_, entry.first, entry.second);
    }
}

void ConfigDataReader::ReadHighlightMenus()
{
    const std::string suffix = kHighlightMenuSuffix;
    const PropertiesMap state = ReadPropertiesFile(prefs_directory_ + "reader.permanent.state");
    for (const auto& entry : SortedEntries(state)) {
        const std::string& key = entry.first;
        if (!EndsWith(key, suffix)) {
            continue;
        }
        Logger::Log(kDebug, kTag, "Found highlight menu options with key = %s, value = %s", key.c_str(),
                    entry.second.c_str());
        const bool enabled = entry.second == "true";
        if (app_prefs_.highlight_menu_enabled.count(MigrationUser::kGuestId) == 0) {
            Logger::Log(kDebug, kTag, "Adding highlight menu option for guest profile");
            app_prefs_.highlight_menu_enabled.emplace(MigrationUser::kGuestId, enabled);
        }
        // The suffix and the one separator before it.
        if (key.size() <= suffix.size()) {
            continue;
        }
        const std::string userId = key.substr(0, key.size() - suffix.size() - 1);
        if (HasUser(userId)) {
            Logger::Log(kDebug, kTag, "Adding highlight menu option for user profile %s", userId.c_str());
            app_prefs_.highlight_menu_enabled.emplace(userId, enabled);
        }
    }
}

bool ConfigDataReader::SplitUserKey(const std::string& key, const std::string& baseKey, std::string& userId)
{
    if (key == baseKey) {
        userId = MigrationUser::kGuestId;
        return true;
    }
    if (key.size() >= baseKey.size() + 2 && key.compare(0, baseKey.size(), baseKey) == 0 &&
        key[baseKey.size()] == '_') {
        userId = key.substr(baseKey.size() + 1);
        return true;
    }
    Logger::Log(kDebug, kTag, "Incorrect key extraction,original key: %s, actual key = %s, user id = %s", key.c_str(),
                baseKey.c_str(), userId.c_str());
    return false;
}

void ConfigDataReader::ParseLanguageLayerEntry(AppPrefs& prefs, const std::string& key, const std::string& value)
{
    static const char* const kBaseKeys[] = {"isEnabled", "lowConfidenceEnabled", "pinyin.isEnabled", "targetLang"};
    for (const char* baseKey : kBaseKeys) {
        const std::string base = baseKey;
        if (key.compare(0, base.size(), base) != 0) {
            continue;
        }
        std::string userId;
        const bool split = SplitUserKey(key, base, userId);
        Logger::Log(kDebug, kTag, "Extracted key and user id: original key: %s, actual key = %s, user id = %s",
                    key.c_str(), base.c_str(), userId.c_str());
        if (!split) {
            return;
        }
        const bool enabled = value == "true";
        if (base == "isEnabled") {
            prefs.glossa_enabled.emplace(userId, enabled);
        } else if (base == "lowConfidenceEnabled") {
            prefs.multi_choice_hints_enabled.emplace(userId, enabled);
        } else if (base == "pinyin.isEnabled") {
            prefs.pinyin_enabled.emplace(userId, enabled);
        } else {
            prefs.target_language.emplace(userId, value);
        }
        return;
    }
}

std::string ConfigDataReader::LegacyFileName(const std::string& baseName, bool guest, const std::string& userId)
{
    if (guest) {
        return baseName;
    }
    // MD5 only names the file, as the earlier application did; it secures
    // nothing. GLib's digest gives the same lower-case hex text, and the
    // menu loads GLib anyway, where a crypto library would cost it memory.
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(userId.data()),
                                             userId.size());
    std::string name = hex != nullptr ? hex : "";
    g_free(hex);
    name += '.';
    name += baseName;
    return name;
}

bool ConfigDataReader::ReadReaderPrefsAndGlobals()
{
    int prefsFiles = 0;
    int globalFiles = 0;
    for (const MigrationUser& user : users_) {
        const bool guest = user.type == MigrationUser::kGuest;
        const std::string prefsPath = prefs_directory_ + LegacyFileName("reader.pref", guest, user.id);
        Logger::Log(kDebug, kTag, "User = %s, Reader pref filename = %s", user.id.c_str(), prefsPath.c_str());
        if (IsRegularFile(prefsPath)) {
            Logger::Log(kDebug, kTag, "Found reader prefs file %s for user %s", prefsPath.c_str(), user.id.c_str());
            ReaderPrefs prefs;
            if (ReadReaderPrefsFile(prefsPath.c_str(), prefs)) {
                Logger::Log(kDebug, kTag, "Successfully read data from reader prefs file %s, active preset = %s",
                            prefsPath.c_str(), prefs.active_preset.c_str());
                ++prefsFiles;
                reader_prefs_.emplace(user.id, prefs);
            } else {
                Logger::Log(kError, kTag, "Data read failure from reader prefs file %s", prefsPath.c_str());
            }
        }

        const std::string globalPath = prefs_directory_ + LegacyFileName("reader.glb", guest, user.id);
        Logger::Log(kDebug, kTag, "User = %s, Reader global filename = %s", user.id.c_str(), globalPath.c_str());
        if (IsRegularFile(globalPath)) {
            Logger::Log(kDebug, kTag, "Found reader global file %s", globalPath.c_str());
            ReaderGlobals globals;
            if (ReadReaderGlobalsFile(globalPath.c_str(), globals)) {
                Logger::Log(kDebug, kTag,
                            "Successfully read data from reader global file %s, animate = %s, page refresh = %s, "
                            "dps = %s, virtual panel = %s, autocrop = %s, show original = %s",
                            globalPath.c_str(), ToggleStatusToString(globals.animate).c_str(),
                            ToggleStatusToString(globals.page_refresh).c_str(),
                            ToggleStatusToString(globals.double_page_spread).c_str(),
                            ToggleStatusToString(globals.virtual_panel).c_str(),
                            ToggleStatusToString(globals.autocrop).c_str(),
                            ToggleStatusToString(globals.show_original).c_str());
                ++globalFiles;
                reader_globals_.emplace(user.id, globals);
            } else {
                Logger::Log(kError, kTag, "Data read failure from reader global file %s", globalPath.c_str());
            }
        }
    }
    Logger::Log(kInfo, kTag, "%d reader prefs files and %d reader global files are migrated", prefsFiles,
                globalFiles);
    return true;
}

} // namespace presets
} // namespace psdk
