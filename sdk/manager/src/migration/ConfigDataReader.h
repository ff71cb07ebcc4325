#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReadingPresetModel.h"
#include "migration/AppPrefs.h"
#include "migration/JavaDataReader.h"
#include "migration/LegacyPresetConfig.h"
#include "migration/MigrationUser.h"

namespace psdk {
namespace presets {

class FontManagerImpl;

// Gathers what the earlier reading application knew about each user's
// reading settings, from its prefs folder, for the one-time migration. The
// steps run in order (ReadUserData first: the last step and the conversion
// go through its users); each logs and skips missing or damaged files and
// returns true. Nothing here throws of its own. Made, filled and read by
// one thread; not thread-safe.
class ConfigDataReader {
public:
    // `prefsDirectory` ends with '/': file names are appended to it.
    explicit ConfigDataReader(const std::string& prefsDirectory);

    // The guest, the current user (unless the guest) and the household's
    // members from "household.json", each id once.
    bool ReadUserData(const std::string& currentUserId, const int& currentUserType);
    // One record per preset file of "preset/" with a string
    // "presetInternalName", in byte order of the file names; at most
    // kMaxPresetFiles of them are looked at.
    bool ReadPresetConfigs();
    // The application preference files.
    bool ReadAppPrefs();
    // Each user's reader preference and reader global file; a damaged file
    // stores nothing for that user.
    bool ReadReaderPrefsAndGlobals();

    // Turns what was read into each user's list of presets (MigrationResult):
    // a model of every legacy preset in list order, at most one custom
    // preset (the first legacy one, or the one made from the active built-in
    // preset when the user's settings differ from a fresh device's), and the
    // user's active choice. A user without reader files takes the guest's,
    // else defaults entered under "GUEST". Always true.
    bool ConvertDataToPresetModels(std::shared_ptr<FontManagerImpl> fontManager);
    // Writes the setting values and per-language font ids of one legacy
    // preset into `model`, with the user's globals and preferences; the
    // model's names, types and flags but the publisher-font flag stay. A
    // font name that `fontManager` (may be empty) does not know is logged
    // and left out.
    void FillPresetModelFromLegacy(ReadingPresetModel& model, const LegacyPresetConfig& preset,
                                   const std::shared_ptr<FontManagerImpl>& fontManager, const ReaderGlobals& globals,
                                   const std::string& userId);

    const std::string& PrefsDirectory() const { return prefs_directory_; }
    const std::vector<MigrationUser>& Users() const { return users_; }
    const std::vector<LegacyPresetConfig>& LegacyPresets() const { return legacy_presets_; }
    const AppPrefs& ApplicationPrefs() const { return app_prefs_; }
    const std::map<std::string, ReaderPrefs>& ReaderPrefsByUser() const { return reader_prefs_; }
    const std::map<std::string, ReaderGlobals>& ReaderGlobalsByUser() const { return reader_globals_; }
    // The presets made for each user by the conversion; empty until then.
    std::map<MigrationUser, std::vector<ReadingPresetModel>>& MigrationResult() { return migration_result_; }

    // Files of the preset folder beyond this many (in name order) are
    // skipped, so that a flooded folder cannot hold up the first start.
    static constexpr int kMaxPresetFiles = 1000;

    // Splits a language-layer key that begins with `baseKey`: the base key
    // alone is the guest's, `baseKey` + '_' + id that user's. False (and
    // `userId` unchanged) for anything else.
    static bool SplitUserKey(const std::string& key, const std::string& baseKey, std::string& userId);
    // Enters one line of "language_layer.preferences" into `prefs`; an
    // entry a user already has stays.
    static void ParseLanguageLayerEntry(AppPrefs& prefs, const std::string& key, const std::string& value);
    // The name of a user's legacy reader file: `baseName` for the guest,
    // else the lower-case MD5 hex of the id, '.', `baseName`.
    static std::string LegacyFileName(const std::string& baseName, bool guest, const std::string& userId);

private:
    bool HasUser(const std::string& userId) const;
    const ReaderPrefs& PrefsOrGuests(const std::string& userId);
    const ReaderGlobals& GlobalsOrGuests(const std::string& userId);
    void ReadLanguageLayer();
    void ReadHighlightMenus();

    std::string prefs_directory_;
    std::vector<MigrationUser> users_;
    std::vector<LegacyPresetConfig> legacy_presets_;
    AppPrefs app_prefs_;
    std::map<std::string, ReaderPrefs> reader_prefs_;
    std::map<std::string, ReaderGlobals> reader_globals_;
    std::map<MigrationUser, std::vector<ReadingPresetModel>> migration_result_;
};

} // namespace presets
} // namespace psdk
