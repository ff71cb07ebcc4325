#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "psdk/presets/ContextManager.h"
#include "psdk/presets/Export.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetInfo.h"
#include "psdk/presets/ReadingPresetsObserver.h"

namespace psdk {
namespace presets {

class AaSettingsConfiguration;
class FontManager;

// Changes the library accepted (and shows) that the presets store's file did
// not take. `lost` false: the file refused them for a cause that may pass
// (full storage, most often); they stay in memory and reach the file by
// themselves once it takes them. `lost` true: they are gone, the file keeps
// what it held: the store closed still owing them, or the database refused
// them for themselves. `settings` names each setting concerned once;
// `other_records` counts the other records (a preset's name, kind or
// visibility, which preset is active); `all_records` says that everything
// the store holds is owed (its file could not be had since it opened), whose
// records are not listed. `store` is the file, `reason` the database's text.
struct UnsavedSettings {
    bool lost = false;
    bool all_records = false;
    std::string store;
    std::string reason;
    std::vector<AaSettingType> settings;
    int other_records = 0;
};
using UnsavedSettingsListener = std::function<void(const UnsavedSettings&)>;

// The entry of the presets library for the settings menu: the process-wide
// manager of the built-in, custom and user-defined presets of the current
// user and of the active preset.
//
// Not thread-safe: create, use and release it from one thread. The order of
// the operations is part of the interface; add nothing in between.
class PSDK_EXPORT ReadingPresetsManager {
public:
    virtual ~ReadingPresetsManager() = default;

    // Summaries from the cached list of presets: custom, user-defined, then
    // built-in.
    virtual ReadingPresetInfo PresetInfo(int id) = 0;
    virtual std::vector<ReadingPresetInfo> PresetInfoList() = 0;
    virtual std::vector<ReadingPresetInfo> BuiltInPresetInfoList() = 0;
    virtual std::vector<ReadingPresetInfo> UserDefinedPresetInfoList() = 0;
    virtual ReadingPresetInfo CustomPresetInfo() = 0;
    virtual std::unordered_map<int, ReadingPresetInfo> PresetInfoMap() = 0;

    // Operations on presets; false when refused, with nothing changed.
    virtual bool changePreset(int id) = 0;
    virtual bool UpdatePreset(int id) = 0;
    virtual bool SavePreset(const std::string& name) = 0;
    virtual bool deletePreset(int id) = 0;
    virtual bool RenamePreset(int id, const std::string& name) = 0;
    virtual bool ShowPreset(int id) = 0;
    virtual bool HidePreset(int id) = 0;

    virtual std::shared_ptr<ReadingPreset> ActivePreset() = 0;
    // The rule book.
    virtual std::shared_ptr<AaSettingsConfiguration> AaSettings() = 0;
    virtual std::shared_ptr<presets::FontManager> FontManager() = 0;

    // Held strongly, in registration order.
    virtual void AddObserver(const std::shared_ptr<ReadingPresetsObserver>& observer) = 0;
    virtual void RemoveObserver(const std::shared_ptr<ReadingPresetsObserver>& observer) = 0;

    // Imports presets from a JSON text.
    virtual void MigratePresets(const std::string& json) = 0;

    // The renderer's word on justification and on column counts.
    virtual void JustificationAllowedByRenderer(bool allowed) = 0;
    virtual void ColumnCountAllowedByRenderer(bool allowed) = 0;

    // Makes the manager for `contextManager` the process-wide one and returns
    // it; the existing one when there is one. Throws, leaving no manager,
    // when the cache folder or the presets store cannot be opened.
    static std::shared_ptr<ReadingPresetsManager> CreateInstance(const std::shared_ptr<ContextManager>& contextManager);
    // Unregisters the manager, releases its store and forgets it. Holders
    // keep a manager without store.
    static void DeleteInstance();
    // The manager, or an empty pointer before CreateInstance and after
    // DeleteInstance.
    static std::shared_ptr<ReadingPresetsManager> GetInstance();
    // Who hears, for the whole process, of accepted changes a presets
    // store's file did not take: once per refused value while the file
    // refuses, and once more for what is lost. None until set; an empty
    // listener for none. It runs on the store's own thread, or on the thread
    // that lets the store go (DeleteInstance, a user switch), and must not
    // call into the library. Any thread.
    static void SetUnsavedSettingsListener(UnsavedSettingsListener listener);
};

} // namespace presets
} // namespace psdk
