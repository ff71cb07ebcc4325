#pragma once

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ContextObserver.h"
#include "psdk/presets/FontManagerObserver.h"
#include "psdk/presets/ReadingPresetInfo.h"
#include "psdk/presets/ReadingPresetsManager.h"

#include "ReadingPresetModel.h"
#include "migration/MigrationUser.h"

#include "pndk/db/KeyValueStorage.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pndk {
namespace format {
class JsonArray;
class JsonObject;
} // namespace format
} // namespace pndk

namespace psdk {
namespace presets {

class AaSettingsConfigurationImpl;
class FontManagerImpl;
class ReadingPresetImpl;
class ReadingPresetMetricsPublisher;
class ReadingPresetsPublisher;

// The library's own presets manager: the presets store of the current user
// (record 0 is the manager's own: "ACTIVE", "CUSTOM",
// "LAST_USED_NON_BUILT_IN"), the rule book, the font manager, the presets
// observers and the active preset. It keeps the summaries of the listed
// presets in an info cache, built on first use and handed out unchanged
// until emptied; presets empty it when they change which presets exist.
//
// After ReleaseStore (DeleteInstance) the manager holds no store: the list
// operations answer from the unchanged cache, the record-0 getters 19229,
// and nothing is written.
//
// Not thread-safe: one thread at a time, the thread calling into the
// presets library.
class ReadingPresetsManagerImpl : public ReadingPresetsManager, public ContextObserver, public FontManagerObserver {
public:
    using Store = pndk::db::KeyValueStorage;

    // Opens the current user's store and makes the built-in presets (preset
    // themes on) or the custom preset (off) and the active preset. Throws
    // std::runtime_error when the cache folder or the store cannot be
    // opened, or the user's id cannot name a store file.
    ReadingPresetsManagerImpl(const std::shared_ptr<ContextManager>& contextManager,
                              std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher);
    ~ReadingPresetsManagerImpl() override;

    ReadingPresetsManagerImpl(const ReadingPresetsManagerImpl&) = delete;
    ReadingPresetsManagerImpl& operator=(const ReadingPresetsManagerImpl&) = delete;

    // The list: the custom preset, the user-defined presets newest first,
    // then (preset themes on) Compact, Standard, Large, Low Vision.
    // PresetInfo answers {-1, "", 0, 0, false, false} for an unlisted id,
    // CustomPresetInfo {19229, ...} when there is no custom preset.
    ReadingPresetInfo PresetInfo(int id) override;
    std::vector<ReadingPresetInfo> PresetInfoList() override;
    std::vector<ReadingPresetInfo> BuiltInPresetInfoList() override;
    std::vector<ReadingPresetInfo> UserDefinedPresetInfoList() override;
    ReadingPresetInfo CustomPresetInfo() override;
    std::unordered_map<int, ReadingPresetInfo> PresetInfoMap() override;

    // The preset operations: false, with nothing changed, when refused or
    // without a store. Each store transaction they begin is ended on every
    // path. Observers hear of a success through the presets notifications
    // only while READING_PRESETS is supported; otherwise the info cache
    // stays as it was.
    //
    // changePreset: makes record `id` (which must have a type) the active
    // preset and writes "ACTIVE"; leaving a custom or user-defined preset
    // for a built-in one remembers it in "LAST_USED_NON_BUILT_IN".
    // UpdatePreset: the custom preset's values into user-defined preset
    // `id`, which becomes active; the custom record goes.
    // SavePreset: the custom preset becomes a user-defined preset named
    // `name` (unique among the user-defined ones, byte for byte), keeping
    // its id; the active preset's Id() tells it.
    // deletePreset: a user-defined or fallback preset; the active one turns
    // into the custom preset, the built-in preset's last-used one into an
    // unlisted fallback.
    // RenamePreset, ShowPreset, HidePreset: any listed preset.
    bool changePreset(int id) override;
    bool UpdatePreset(int id) override;
    bool SavePreset(const std::string& name) override;
    bool deletePreset(int id) override;
    bool RenamePreset(int id, const std::string& name) override;
    bool ShowPreset(int id) override;
    bool HidePreset(int id) override;

    // What the manager holds, with or without a store.
    std::shared_ptr<ReadingPreset> ActivePreset() override;
    std::shared_ptr<AaSettingsConfiguration> AaSettings() override;
    std::shared_ptr<presets::FontManager> FontManager() override;
    void AddObserver(const std::shared_ptr<ReadingPresetsObserver>& observer) override;
    void RemoveObserver(const std::shared_ptr<ReadingPresetsObserver>& observer) override;

    // Imports the presets of a JSON text: an object of the layout below, or
    // a bare non-empty array (read with an empty "meta"). Any other text is
    // refused with "Migration failed as the json was invalid!" and changes
    // nothing. Nothing without a store.
    void MigratePresets(const std::string& json) override;
    // Imports {"meta": {...}, "presets": [...]} into the current store:
    // unless meta's "preserve_database" is true, the store is cleared first
    // and holds afterwards only record 0, the four built-in records and the
    // imported presets; a kept store keeps its custom preset unless the
    // document brings one. Afterwards the active preset is rebuilt from the
    // store: the imported active one, else the kept active one (the new
    // custom preset for a replaced custom one), else Standard; the
    // observers hear the settings it changed and that the list changed. An
    // object without both members, "meta" not an object, "presets" not an
    // array or a non-empty "presets" without an object is refused as above
    // and changes nothing. All or nothing: the clearing, the presets and
    // record 0 reach the store file in one transaction; when anything throws
    // meanwhile or the store cannot write it (a full disk), the store, its
    // file and the active preset are as before, the failure is logged at
    // level 2 and the exception passes on. Nothing without a store.
    void MigratePresets(const pndk::format::JsonObject& object);

    // Store the renderer's flag in the rule book and announce the setting
    // when it changes what the reader may choose; work without a store.
    void JustificationAllowedByRenderer(bool allowed) override;
    void ColumnCountAllowedByRenderer(bool allowed) override;

    // {COMPACT, LARGE, LOW_VISION, STANDARD}.
    virtual const std::vector<BuiltInType>& BuiltInTypeOrder();

    // Context and font events, on the thread that changed them. Device and
    // view changes re-aim the rule book (the view also the active preset's
    // view-dependent settings); a book change re-aims both and sends the
    // themes snapshot for a valid book. A user change opens the new user's
    // store in place of the held one (or takes back the one kept open for
    // that user, LetGoOfStore) and activates that user's active preset; the
    // held store is kept open while it owes writes, so that nothing it
    // accepted is dropped. When the store cannot be opened it throws
    // std::runtime_error to the context manager's caller and the manager
    // holds no store (and an empty info cache) from then on. A reset brings
    // the presets back to their first state.
    void OnFontsUpdated() override;
    void OnDeviceContextChanged(const DeviceContext& context) override;
    void OnUserContextChanged(const UserContext& context) override;
    void OnBookContextChanged(const BookContext& context) override;
    void OnViewContextChanged(const ViewContext& context) override;
    // A reset changes every record it touches in one transaction; when the
    // store cannot write it, the presets stay as they were, the failure is
    // logged at level 2 and the exception passes on.
    void OnResetToDefaults() override;

    // Empties the info cache of the process-wide manager when it is the
    // library's own; nothing otherwise, or when there is none.
    static void InvalidatePresetInfoCache()
    {
        const std::shared_ptr<ReadingPresetsManager> instance = GetInstance();
        if (auto* own = dynamic_cast<ReadingPresetsManagerImpl*>(instance.get())) {
            own->ClearPresetInfoCache();
        }
    }

    // Empties the info cache: the next summary is built from the store.
    void ClearPresetInfoCache() { preset_info_cache_.clear(); }

    // While READING_PRESETS is supported: empties the info cache and tells
    // the observers. Otherwise nothing, the cache included.
    void NotifyPresetsListChangedIfSupported();
    void NotifyPresetInfoChangedIfSupported(const std::vector<int>& ids);
    // After a change of several records that the store undid: empties the
    // info cache and rebuilds the active preset as record `activeId` of the
    // store, announcing the settings that differ from what it showed.
    void ShowStoreAgain(int activeId);
    // "LAST_USED_NON_BUILT_IN" := the active preset's id.
    void RememberActiveAsLastUsed();
    // Deletes the fallback record "LAST_USED_NON_BUILT_IN" names, if it is
    // one, then clears the key. Nothing without a store.
    void ClearLastUsedNonBuiltIn();
    // ShowPreset and HidePreset: false when no listed preset `id` has the
    // other visibility.
    bool SetPresetVisibility(int id, bool visible);

    // Whether `directId` may name a store file: 1 to 200 bytes, no '/', no
    // '\', no "..", no control byte (below 0x20, or 0x7F). Every other id,
    // UTF-8 included, keeps its file name as it is, so that stores made
    // before stay found.
    static bool IsStoreFileId(const std::string& directId);
    // The presets store file of a user: the cache folder, then the user's
    // `direct_id` unless the user is the guest, then "psdk-presets.db",
    // joined as they are. False, touching nothing, for a refused id; throws
    // std::runtime_error when the cache folder cannot be made.
    static bool PresetsDatabasePath(const UserContext& user, std::string* path);
    // The same for a user of the earlier application's settings.
    static bool PresetsDatabasePathForUser(const MigrationUser& user, std::string* path);

    // Opens the store of `contextManager`'s current user in place of the
    // held one, or takes it back from the kept stores. The held store is let
    // go as LetGoOfStore does. Throws std::runtime_error when it cannot (the
    // held store is gone by then).
    void PrepareKeyValueStore(const std::shared_ptr<ContextManager>& contextManager);
    // Lets the store and the kept stores go (each drained and closed once
    // nobody else holds it, with its last try at what it owes).
    void ReleaseStore();
    // Lets `store` go; while it still owes writes (the storage was full, say)
    // it is kept open, with every change it accepted, until it has written
    // them: it tries again by itself every few seconds, when another store
    // of the process writes, and at the latest when the manager lets its
    // stores go. Kept stores that owe
    // nothing any more are let go here too.
    void LetGoOfStore(std::shared_ptr<Store> store);
    // The kept store of the file at `path`, no longer kept; empty when none.
    std::shared_ptr<Store> TakeKeptStore(const std::string& path);

    // Whether the current (or the given) user's store file exists as a
    // regular file and is whole: false also for a file cut short before its
    // first records or its first start's import were complete (no record
    // but record 0, or the import marked pending), so that the import is
    // done again. False for an id that cannot name a store file.
    static bool PresetsDatabaseExists(const std::shared_ptr<ContextManager>& contextManager);
    static bool PresetsDatabaseExistsForUser(const std::string& directId, bool guest);

    // Marks the first start's import pending in the current user's store
    // (`heldStore`, or the store file of `contextManager`'s current user
    // when it is empty), written before anything else of that start, so
    // that an import cut short is done again at the next start. Throws
    // when the store cannot be opened or written.
    static void MarkMigrationPending(const std::shared_ptr<ContextManager>& contextManager,
                                     const std::shared_ptr<Store>& heldStore);

    // Record 0; 19229 when the key is absent or there is no store. The
    // setters do nothing without a store.
    int ActivePresetId();
    void SetActivePresetId(int id);
    int CustomPresetId();
    void SetCustomPresetId(int id);
    int LastUsedNonBuiltInId();
    void SetLastUsedNonBuiltInId(int id);

    // Makes sure the store holds one built-in record for each type of
    // BuiltInTypeOrder, writing the missing ones anew; a found record keeps
    // its name and visibility. Nothing without a store.
    void EnsureBuiltInPresets();
    // The built-in presets of the fixed records, as the list shows them;
    // none while preset themes are off. Reads those four records only.
    std::vector<ReadingPresetInfo> FixedBuiltInPresetInfos();
    // 19229 without a store; else the listed custom preset's id; else a new
    // record id of the store (never 0).
    int CustomPresetIdOrNew();

    // The earlier application's settings of every user of the device, read
    // from `rootFolder` (ending in '/'), into their stores: the current
    // user's into the held store, whose imported active preset is made
    // active; every other user's, their own active preset with it, into
    // their own store, made for it, unless they have one already or their
    // id cannot name a store file. A store that fails to open is logged and
    // that user skipped.
    void MigrateUserConfigs(const std::shared_ptr<ContextManager>& contextManager, const std::string& rootFolder);
    // Writes one user's presets into `store` in one transaction, each under
    // a record id of its own (built-in ones under their fixed ids). When
    // `store` is the held one of the current user, the built-in records are
    // made first and the active model is made active; in any other user's
    // store the active model's record becomes "ACTIVE", so that the user's
    // first start opens on it. Nothing for an empty store.
    void ImportUserPresets(const std::shared_ptr<Store>& store, const MigrationUser& user,
                           const std::vector<ReadingPresetModel>& models);
    // Writes `model` as the record of its id, with `fontIds` added to its
    // per-language fonts. A custom model becomes the store's only custom
    // preset, named "Custom": the earlier custom record is deleted. Nothing
    // for an empty store.
    void WritePresetModel(const std::shared_ptr<Store>& store, ReadingPresetModel model,
                          const std::map<std::string, long long>& fontIds);
    // Whether `user` is the current user of `contextManager`: any guest
    // while the guest is current, else the user of the same id.
    static bool IsCurrentUser(const MigrationUser& user, const std::shared_ptr<ContextManager>& contextManager);
    // A presets store opened (made when missing) for `user`, the guest's for
    // a guest. Empty when the id cannot name a store file; throws
    // std::runtime_error when the cache folder or the store cannot be
    // opened.
    static std::shared_ptr<Store> OpenPresetsStoreForUser(const MigrationUser& user);

    std::shared_ptr<ContextManager> ContextManagerInUse() const { return context_manager_; }
    std::shared_ptr<FontManagerImpl> FontManagerInUse() const { return font_manager_; }
    std::shared_ptr<Store> StoreInUse() const { return store_; }

protected:
    // The active preset as an import found it.
    struct ImportedFrom;
    // Steps of the JSON import: the records of `presets` into the store
    // (cleared first unless `preserve`), giving the id of the element to
    // activate (19229 for none); then the active preset rebuilt from the
    // store (the imported active one, else the kept one, else Standard)
    // with the observers told what changed.
    int WriteImportedPresets(const pndk::format::JsonArray& presets, bool preserve);
    int ActiveIdAfterImport(int importedActiveId, bool preserved, const ImportedFrom& before);
    void ActivateAfterImport(int importedActiveId, bool preserved, const ImportedFrom& before);
    // Whether a preserving import kept the preset that was active before it
    // as what it was (a custom preset it replaced is no longer kept).
    bool KeptByImport(bool preserved, const ImportedFrom& before);

    // The setting members of one imported preset element into `model`.
    void ReadPresetSettings(const pndk::format::JsonObject& entry, ReadingPresetModel& model);
    // The index of `contrast` in the contrast ramp of PDF books; none when
    // it is no entry. The book context is a PDF one meanwhile and the
    // earlier one afterwards, on every way out.
    std::optional<int> PdfContrastIndex(float contrast);

    // The steps of a reset, inside its transaction.
    void ResetPresets();

    int ReadRecordZero(const char* key);
    void WriteRecordZero(const char* key, int id);

    std::shared_ptr<Store> store_;
    // Stores of users the manager has left (a user switch, another user's
    // import) that still owe writes, by path: what the library accepted is
    // not dropped while the process lives. A user switched back to gets
    // hers from here, with what she changed, rather than the file's.
    std::map<std::string, std::shared_ptr<Store>> kept_stores_;
    std::shared_ptr<ContextManager> context_manager_;
    std::shared_ptr<ReadingPresetImpl> active_preset_;
    std::shared_ptr<AaSettingsConfigurationImpl> rule_book_;
    std::shared_ptr<ReadingPresetsPublisher> publisher_;
    std::shared_ptr<FontManagerImpl> font_manager_;
    std::shared_ptr<ReadingPresetMetricsPublisher> metrics_publisher_;
    std::vector<ReadingPresetInfo> preset_info_cache_;
    std::vector<BuiltInType> built_in_order_;
};

} // namespace presets
} // namespace psdk
