#include "ReadingPresetsManagerImpl.h"

#include "AaSettingsConfigurationImpl.h"
#include "PresetRecords.h"
#include "ReadingPresetImpl.h"
#include "ReadingPresetMetricsPublisher.h"
#include "ReadingPresetsManagerInstance.h"
#include "ReadingPresetsPublisher.h"
#include "core/FileSystemUtils.h"
#include "core/StoreFile.h"
#include "fonts/FontManagerImpl.h"

#include "StoreTransaction.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/fs/FileHandle.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace psdk {
namespace presets {
namespace {

const char kTag[] = "ReadingPresetsManagerImpl";
const char kPresetsStoreFile[] = "psdk-presets.db";
const char kPresetsStoreTable[] = "PSDKPresets";
// Write-behind only: the default flags are replaced, not extended, so the
// store keeps the layout files of earlier versions have.
constexpr unsigned int kPresetsStoreFlags = pndk::db::DatabaseFlagAsyncWrite;
constexpr int kGuestUserType = 3;
constexpr std::size_t kLongestStoreFileId = 200;

struct BuiltInPreset {
    BuiltInType type;
    int id;
    const char* name;
    bool visible;
};

// Low Vision is there for whoever looks for it, not in everyone's list.
constexpr BuiltInPreset kBuiltInPresets[] = {
    {BuiltInType::STANDARD, kStandardPresetId, "Standard", true},
    {BuiltInType::COMPACT, kCompactPresetId, "Compact", true},
    {BuiltInType::LARGE, kLargePresetId, "Large", true},
    {BuiltInType::LOW_VISION, kLowVisionPresetId, "Low Vision", false},
};

const BuiltInPreset* FindBuiltIn(BuiltInType type)
{
    for (const BuiltInPreset& preset : kBuiltInPresets) {
        if (preset.type == type) {
            return &preset;
        }
    }
    return nullptr;
}

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// Whether the presets store file at `path` is there and whole: a file whose
// table holds no record yet, or whose first start's import is marked
// pending, was cut short (a crash, a kill) before it was complete, and the
// import is done again. A file that cannot be read this way counts as
// there: opening the store deals with it.
bool IsCompleteStoreFile(const std::string& path)
{
    if (!pndk::fs::FileHandle(path).IsFile()) {
        return false;
    }
    try {
        // Read-write: a journal left by a killed writer is rolled back first.
        SQLite::Database database(path, SQLite::OPEN_READWRITE, 1000);
        SQLite::Statement table(database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        table.bind(1, kPresetsStoreTable);
        if (!table.executeStep()) {
            return false;
        }
        // Two probes that stop at their first row: the start reads every
        // record right after this, and a scan here would double that.
        const std::string quoted = std::string("\"") + kPresetsStoreTable + "\"";
        SQLite::Statement rows(database, "SELECT EXISTS (SELECT 1 FROM " + quoted + " WHERE \"ID\" <> ?), EXISTS "
                                         "(SELECT 1 FROM " + quoted + " WHERE \"ID\" = ? AND \"Key\" = ?)");
        rows.bind(1, kManagerRecordId);
        rows.bind(2, kManagerRecordId);
        rows.bind(3, kMigrationPendingKey);
        // A row of another record and no pending mark; record 0 alone is
        // never the whole of a finished store.
        return rows.executeStep() && rows.getColumn(0).getInt() == 1 && rows.getColumn(1).getInt() == 0;
    } catch (const std::exception&) {
        return true;
    }
}

// The store's own word on what its file did not take, in the settings the
// library's caller knows: the setting a record key names (the per-language
// font keys are FONT_ID), each once; the manager's record and a preset's
// identity keys are other records.
void TellUnsavedSettings(const std::string& path, const pndk::db::KeyValueStorageLMSQLite::OwedWrites& owed)
{
    const UnsavedSettingsListener listener = UnsavedSettingsListenerInUse();
    if (!listener) {
        return;
    }
    UnsavedSettings unsaved;
    unsaved.lost = owed.lost;
    unsaved.all_records = owed.image;
    unsaved.store = path;
    unsaved.reason = owed.reason;
    for (const pndk::db::IdKeyValue& write : owed.writes) {
        const AaSettingType type = ReadingPresetImpl::SettingTypeForStoreKey(write.key);
        if (write.id == kManagerRecordId || static_cast<int32_t>(type) <= 0) {
            ++unsaved.other_records;
        } else if (std::find(unsaved.settings.begin(), unsaved.settings.end(), type) == unsaved.settings.end()) {
            unsaved.settings.push_back(type);
        }
    }
    listener(unsaved);
}

std::shared_ptr<pndk::db::KeyValueStorage> OpenPresetsStore(const std::string& path)
{
    pndk::db::KeyValueStorageOptions options;
    options.path = path;
    options.table_name = kPresetsStoreTable;
    options.database_size = 0;
    options.database_flags = kPresetsStoreFlags;
    std::shared_ptr<pndk::db::KeyValueStorage> store = core::OpenStoreMovingDamagedFileAside(options);
    if (auto* lmsqlite = dynamic_cast<pndk::db::KeyValueStorageLMSQLite*>(store.get())) {
        lmsqlite->SetOwedWritesListener(
            [path](const pndk::db::KeyValueStorageLMSQLite::OwedWrites& owed) { TellUnsavedSettings(path, owed); });
    }
    return store;
}

} // namespace

ReadingPresetsManagerImpl::ReadingPresetsManagerImpl(const std::shared_ptr<ContextManager>& contextManager,
                                                     std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher)
    : context_manager_(contextManager),
      metrics_publisher_(std::move(metricsPublisher)),
      built_in_order_{BuiltInType::COMPACT, BuiltInType::LARGE, BuiltInType::LOW_VISION, BuiltInType::STANDARD}
{
    pndk::core::Logger::Log(5, kTag, "Constructor was hit!");
    if (!context_manager_) {
        throw std::runtime_error("ReadingPresetsManagerImpl: no context manager");
    }
    PrepareKeyValueStore(context_manager_);
    const BookContext book = context_manager_->BookContext();
    publisher_ = std::make_shared<ReadingPresetsPublisher>();
    font_manager_ = std::make_shared<FontManagerImpl>(context_manager_->DeviceContext().device_type);
    int activeId = ActivePresetId();
    const bool began = store_->BeginTransaction();
    rule_book_ = std::make_shared<AaSettingsConfigurationImpl>(font_manager_, context_manager_->DeviceContext(), book,
                                                               context_manager_->ViewContext());
    if (context_manager_->PresetThemesEnabled()) {
        EnsureBuiltInPresets();
        if (activeId == kNoPresetId) {
            activeId = kStandardPresetId;
            SetActivePresetId(activeId);
        }
        active_preset_ = std::make_shared<ReadingPresetImpl>(activeId, store_, rule_book_, publisher_, book,
                                                             metrics_publisher_, true);
    } else {
        activeId = CustomPresetIdOrNew();
        SetActivePresetId(activeId);
        SetCustomPresetId(activeId);
        active_preset_ = std::make_shared<ReadingPresetImpl>(activeId, store_, rule_book_, publisher_, book,
                                                             metrics_publisher_, false);
        active_preset_->SetType(PresetType::CUSTOM);
        active_preset_->SetBuiltInType(BuiltInType::DEFAULT);
    }
    ClearPresetInfoCache();
    if (began) {
        store_->EndTransaction();
    }
}

ReadingPresetsManagerImpl::~ReadingPresetsManagerImpl()
{
    pndk::core::Logger::Log(5, kTag, "Destructor was hit!");
}

const std::vector<BuiltInType>& ReadingPresetsManagerImpl::BuiltInTypeOrder()
{
    return built_in_order_;
}

bool ReadingPresetsManagerImpl::IsStoreFileId(const std::string& directId)
{
    // The id is the user's own text glued in front of the file name: it must
    // never climb out of the cache folder or name another folder's file.
    if (directId.empty() || directId.size() > kLongestStoreFileId) {
        return false;
    }
    if (directId.find("..") != std::string::npos) {
        return false;
    }
    for (const char c : directId) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool ReadingPresetsManagerImpl::PresetsDatabasePath(const UserContext& user, std::string* path)
{
    const bool guest = user.user_type == kGuestUserType;
    if (!guest && !IsStoreFileId(user.direct_id)) {
        return false;
    }
    std::string built = core::GetCachePath();
    if (!guest) {
        built += user.direct_id;
    }
    built += kPresetsStoreFile;
    *path = std::move(built);
    return true;
}

void ReadingPresetsManagerImpl::PrepareKeyValueStore(const std::shared_ptr<ContextManager>& contextManager)
{
    pndk::core::Logger::Log(5, kTag, "Hitting PrepareKeyValueStore()");
    LetGoOfStore(std::move(store_));
    store_.reset();
    std::string path;
    if (!contextManager || !PresetsDatabasePath(contextManager->UserContext(), &path)) {
        throw std::runtime_error("The user's id cannot name a presets store");
    }
    store_ = TakeKeptStore(path);
    if (!store_) {
        store_ = OpenPresetsStore(path);
    }
}

void ReadingPresetsManagerImpl::LetGoOfStore(std::shared_ptr<Store> store)
{
    for (auto kept = kept_stores_.begin(); kept != kept_stores_.end();) {
        auto* lmsqlite = dynamic_cast<pndk::db::KeyValueStorageLMSQLite*>(kept->second.get());
        kept = lmsqlite && lmsqlite->OwesWrites() ? std::next(kept) : kept_stores_.erase(kept);
    }
    auto* lmsqlite = dynamic_cast<pndk::db::KeyValueStorageLMSQLite*>(store.get());
    if (!lmsqlite || !lmsqlite->OwesWrites()) {
        return;
    }
    const std::string path = store->GetDatabasePath();
    pndk::core::Logger::Log(3, kTag, "The presets store %s still owes writes; it stays open until it has made them",
                            path.c_str());
    kept_stores_[path] = std::move(store);
}

std::shared_ptr<pndk::db::KeyValueStorage> ReadingPresetsManagerImpl::TakeKeptStore(const std::string& path)
{
    const auto kept = kept_stores_.find(path);
    if (kept == kept_stores_.end()) {
        return nullptr;
    }
    std::shared_ptr<Store> store = std::move(kept->second);
    kept_stores_.erase(kept);
    return store;
}

bool ReadingPresetsManagerImpl::PresetsDatabasePathForUser(const MigrationUser& user, std::string* path)
{
    UserContext context;
    context.direct_id = user.id;
    context.user_type = user.type == MigrationUser::kGuest ? kGuestUserType : user.type;
    return PresetsDatabasePath(context, path);
}

std::shared_ptr<pndk::db::KeyValueStorage> ReadingPresetsManagerImpl::OpenPresetsStoreForUser(const MigrationUser& user)
{
    std::string path;
    if (!PresetsDatabasePathForUser(user, &path)) {
        return nullptr;
    }
    return OpenPresetsStore(path);
}

void ReadingPresetsManagerImpl::MarkMigrationPending(const std::shared_ptr<ContextManager>& contextManager,
                                                     const std::shared_ptr<Store>& heldStore)
{
    std::shared_ptr<Store> store = heldStore;
    if (!store) {
        std::string path;
        if (!contextManager || !PresetsDatabasePath(contextManager->UserContext(), &path)) {
            return;
        }
        store = OpenPresetsStore(path);
    }
    ChangeAsOne(*store, [&store] { store->SetValue(kManagerRecordId, kMigrationPendingKey, 1); });
}

void ReadingPresetsManagerImpl::ReleaseStore()
{
    store_.reset();
    kept_stores_.clear();
}

bool ReadingPresetsManagerImpl::PresetsDatabaseExists(const std::shared_ptr<ContextManager>& contextManager)
{
    std::string path;
    bool exists = false;
    if (contextManager && PresetsDatabasePath(contextManager->UserContext(), &path)) {
        exists = IsCompleteStoreFile(path);
    }
    pndk::core::Logger::Log(4, kTag, "DB exists for active context, db path = %s, ret_val = %s", path.c_str(),
                            TrueFalse(exists));
    return exists;
}

bool ReadingPresetsManagerImpl::PresetsDatabaseExistsForUser(const std::string& directId, bool guest)
{
    UserContext user;
    user.direct_id = directId;
    user.user_type = guest ? kGuestUserType : 1;
    std::string path;
    bool exists = false;
    if (PresetsDatabasePath(user, &path)) {
        exists = IsCompleteStoreFile(path);
    }
    pndk::core::Logger::Log(4, kTag, "DB exists for user = %s, db path = %s, ret_val = %s", directId.c_str(),
                            path.c_str(), TrueFalse(exists));
    return exists;
}

int ReadingPresetsManagerImpl::ReadRecordZero(const char* key)
{
    int id = kNoPresetId;
    if (store_) {
        store_->GetValue(kManagerRecordId, key, &id);
    }
    return id;
}

void ReadingPresetsManagerImpl::WriteRecordZero(const char* key, int id)
{
    if (store_) {
        store_->SetValue(kManagerRecordId, key, id);
    }
}

int ReadingPresetsManagerImpl::ActivePresetId()
{
    return ReadRecordZero(kActiveKey);
}

void ReadingPresetsManagerImpl::SetActivePresetId(int id)
{
    WriteRecordZero(kActiveKey, id);
}

int ReadingPresetsManagerImpl::CustomPresetId()
{
    return ReadRecordZero(kCustomKey);
}

void ReadingPresetsManagerImpl::SetCustomPresetId(int id)
{
    WriteRecordZero(kCustomKey, id);
}

int ReadingPresetsManagerImpl::LastUsedNonBuiltInId()
{
    return ReadRecordZero(kLastUsedNonBuiltInKey);
}

void ReadingPresetsManagerImpl::SetLastUsedNonBuiltInId(int id)
{
    WriteRecordZero(kLastUsedNonBuiltInKey, id);
}

void ReadingPresetsManagerImpl::EnsureBuiltInPresets()
{
    if (!store_) {
        return;
    }
    const std::set<BuiltInType> wanted(BuiltInTypeOrder().begin(), BuiltInTypeOrder().end());
    std::set<BuiltInType> found;
    // Only the fixed records count: a built-in type under another id is
    // somebody else's record and stays as it is.
    for (const ReadingPresetInfo& info : FixedBuiltInPresetInfos()) {
        if (wanted.count(info.built_in_type) == 0) {
            store_->DeleteRecordsById(info.id);
        } else {
            found.insert(info.built_in_type);
        }
    }
    const bool began = store_->BeginTransaction();
    for (const BuiltInType type : wanted) {
        if (found.count(type) != 0) {
            continue;
        }
        const BuiltInPreset* preset = FindBuiltIn(type);
        if (preset == nullptr) {
            continue;
        }
        ReadingPresetImpl made(preset->id, store_, rule_book_, publisher_, context_manager_->BookContext(),
                               metrics_publisher_, true);
        made.SetName(preset->name);
        made.SetType(PresetType::BUILT_IN);
        made.SetBuiltInType(type);
        made.SetVisible(preset->visible);
        made.PushValuesToDatabase();
    }
    if (began) {
        store_->EndTransaction();
    }
}

int ReadingPresetsManagerImpl::CustomPresetIdOrNew()
{
    if (!store_) {
        return kNoPresetId;
    }
    const int listed = CustomPresetInfo().id;
    if (listed != kNoPresetId) {
        return listed;
    }
    const int made = store_->NewId();
    // Record 0 is the manager's own.
    return made == 0 ? 1 : made;
}

std::shared_ptr<ReadingPreset> ReadingPresetsManagerImpl::ActivePreset()
{
    return active_preset_;
}

std::shared_ptr<AaSettingsConfiguration> ReadingPresetsManagerImpl::AaSettings()
{
    return rule_book_;
}

std::shared_ptr<presets::FontManager> ReadingPresetsManagerImpl::FontManager()
{
    return font_manager_;
}

void ReadingPresetsManagerImpl::AddObserver(const std::shared_ptr<ReadingPresetsObserver>& observer)
{
    publisher_->AddObserver(observer);
}

void ReadingPresetsManagerImpl::RemoveObserver(const std::shared_ptr<ReadingPresetsObserver>& observer)
{
    publisher_->RemoveObserver(observer);
}

} // namespace presets
} // namespace psdk
