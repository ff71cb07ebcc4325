#include "update/ReadingPresetsUpdateHandler.h"

#include "PresetRecords.h"
#include "ReadingPresetsManagerImpl.h"
#include "core/FileSystemUtils.h"

#include "psdk/presets/ContextFactory.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ReadingPresetsManager.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/fs/FileHandle.h"

#include <ios>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

const char kTag[] = "ReadingPresetsUpdateHandler";
const char kImportTag[] = "ReadingPresetsManagerImpl::MigratePresets";

constexpr int kEinkDevice = 3;
constexpr int kIosDevice = 4;
constexpr int kFirstUserType = 1;
constexpr int kFurtherUserType = 2;

const char kContextsStoreFile[] = "psdk-contexts.db";
const char kPresetsStoreFile[] = "psdk-presets.db";
const char kPresetsStoreTable[] = "PSDKPresets";
const char kMigrationDataFile[] = "sdk-migration-data.json";

// The preset of record 1 is the one an iOS version before the version
// record kept, without the manager's record 0.
constexpr int kOldPresetId = 1;
const char kCustomName[] = "Custom";

// Moves `from` onto `to` unless something is there already: a store in the
// new folder may hold newer data than the old one, and replacing it would
// lose it.
bool MoveWithoutReplacing(core::FileSystemUtils& files, const std::string& from, const std::string& to)
{
    const pndk::fs::FileHandle target(to);
    if (target.Exists() || target.IsSymbolicLink()) {
        pndk::core::Logger::Log(2, kTag, "%s",
                                ("File not moved from path @ " + from + " to path @ " + to +
                                 ": the target exists already")
                                    .c_str());
        return false;
    }
    return files.MoveFile(from, to);
}

// Makes the preset of record 1 the active and custom preset of a store that
// has no record 0. The store is written back when it goes.
void RepairCustomPreset(const std::string& path)
{
    pndk::db::KeyValueStorageOptions options;
    options.path = path;
    options.table_name = kPresetsStoreTable;
    options.database_flags |= pndk::db::DatabaseFlagAsyncWrite;
    pndk::db::KeyValueStorageLMSQLite store(options);
    if (!store.GetRecordsById(kManagerRecordId).empty() || store.GetRecordsById(kOldPresetId).empty()) {
        return;
    }
    store.SetValue(kManagerRecordId, kActiveKey, kOldPresetId);
    store.SetValue(kManagerRecordId, kCustomKey, kOldPresetId);
    store.SetValue(kOldPresetId, kTypeKey, static_cast<int>(PresetType::CUSTOM));
    store.SetValue(kOldPresetId, kNameKey, std::string(kCustomName));
    store.SetValue(kOldPresetId, kBuiltInTypeKey, static_cast<int>(BuiltInType::INVALID));
}

// The whole file, or false when it is no regular file or cannot be read.
bool ReadMigrationData(const std::string& path, std::string* text)
{
    const pndk::fs::FileHandle file(path);
    if (!file.Exists() || !file.IsFile()) {
        return false;
    }
    const std::unique_ptr<std::ifstream> stream = file.CreateInputStream(std::ios::in | std::ios::binary);
    if (!stream || !*stream) {
        return false;
    }
    std::ostringstream content;
    content << stream->rdbuf();
    *text = content.str();
    return true;
}

// The ids of "direct_ids", all of them strings that can name a store; false
// otherwise, with the line the import writes for a damaged list.
bool ReadDirectIds(const pndk::format::JsonArray& array, std::vector<std::string>* ids)
{
    for (int i = 0; i < array.Size(); ++i) {
        const pndk::format::JsonValue element = array.At(i);
        if (!element.IsString() || !ReadingPresetsManagerImpl::IsStoreFileId(element.ToString())) {
            pndk::core::Logger::Log(2, kImportTag, "Cannot parse direct_ids. Migration failed.");
            return false;
        }
        ids->push_back(element.ToString());
    }
    return true;
}

// Gives the current user of `contexts` a copy of the presets store at
// `source`, unless the user has one already. False when the copy failed.
bool CopyPresetsStore(const std::shared_ptr<ContextManager>& contexts, const std::string& source)
{
    std::string path;
    if (!ReadingPresetsManagerImpl::PresetsDatabasePath(contexts->UserContext(), &path)) {
        pndk::core::Logger::Log(2, kTag, "No presets database path for a further user. Not copied");
        return false;
    }
    pndk::fs::FileHandle target(path);
    if (target.Exists() || target.IsSymbolicLink()) {
        pndk::core::Logger::Log(3, kTag, "Presets database exists already @ %s. Keeping it", path.c_str());
        return true;
    }
    pndk::fs::FileHandle from(source);
    if (from.Copy(target)) {
        pndk::core::Logger::Log(4, kTag, "Presets database copied from path @ %s to path @ %s", source.c_str(),
                                path.c_str());
        return true;
    }
    // A part-written store would pass for the user's own at the next start.
    target.UpdateFileStatus();
    target.Remove();
    pndk::core::Logger::Log(2, kTag, "Presets database not copied from path @ %s to path @ %s", source.c_str(),
                            path.c_str());
    return false;
}

} // namespace

bool ReadingPresetsUpdateHandler::HandleUpdate(int device_type, const core::VersionNumber& previous,
                                               const core::VersionNumber& current)
{
    if (device_type == kIosDevice && previous.IsZero()) {
        return RelocateDatabases(device_type, previous, current);
    }
    return false;
}

bool ReadingPresetsUpdateHandler::RelocateDatabases(int device_type, const core::VersionNumber& previous,
                                                    const core::VersionNumber& current)
{
    if (device_type != kIosDevice || !previous.IsZero()) {
        return false;
    }
    core::FileSystemUtils files;
    const std::string from = files.StoragePathForVersion(previous);
    const std::string to = files.StoragePathForVersion(current);

    bool result = files.IsFile(from + kContextsStoreFile) &&
                  MoveWithoutReplacing(files, from + kContextsStoreFile, to + kContextsStoreFile);
    if (files.IsFile(from + kPresetsStoreFile)) {
        const bool moved = MoveWithoutReplacing(files, from + kPresetsStoreFile, to + kPresetsStoreFile);
        if (moved) {
            RepairCustomPreset(to + kPresetsStoreFile);
        }
        result = result && moved;
    }
    return result;
}

bool ReadingPresetsUpdateHandler::MigratePresetData(int device_type, const core::VersionNumber& previous)
{
    if (device_type != kEinkDevice || !previous.IsZero()) {
        return false;
    }
    std::string text;
    if (!ReadMigrationData(kMigrationDataFile, &text)) {
        pndk::core::Logger::Log(2, kTag, "Could not locate migration data at %s. Skipping migration",
                                kMigrationDataFile);
        return false;
    }
    const pndk::format::JsonObject root(text);
    const pndk::format::JsonArray presets = ConvertPresetData(root.Get("preset_data").InspectObject());

    const pndk::format::JsonValue metaValue = root.Get("meta_data");
    if (!metaValue.IsObject()) {
        return false;
    }
    const pndk::format::JsonObject meta = metaValue.InspectObject();
    const pndk::format::JsonValue idsValue = meta.Get("direct_ids");
    if (!idsValue.IsArray()) {
        return false;
    }
    std::vector<std::string> ids;
    if (!ReadDirectIds(idsValue.InspectArray(), &ids) || ids.empty()) {
        return false;
    }

    pndk::format::JsonObject request;
    request.Set("meta", meta);
    request.Set("presets", presets);

    const DeviceContext device{kEinkDevice, 300, 1.0f};
    std::shared_ptr<ContextManager> contexts = ContextManager::CreateInstanceWithUserContext(
        device, UserContext{ids[0], kFirstUserType}, ContextFactory::DefaultBookContext(),
        ContextFactory::DefaultViewContext());
    std::string source;
    {
        const std::shared_ptr<ReadingPresetsManager> manager = ReadingPresetsManager::CreateInstance(contexts);
        manager->MigratePresets(request.Serialize(false));
        ReadingPresetsManagerImpl::PresetsDatabasePath(contexts->UserContext(), &source);
    }
    // Closes the first user's store, so that the copies below are whole.
    ReadingPresetsManager::DeleteInstance();

    std::optional<UserContext> firstUser;
    if (const std::shared_ptr<ContextManager> instance = ContextManager::GetInstance()) {
        firstUser = instance->UserContext();
    }
    bool copied = true;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        contexts = ContextManager::CreateInstanceWithUserContext(device, UserContext{ids[i], kFurtherUserType},
                                                                 ContextFactory::DefaultBookContext(),
                                                                 ContextFactory::DefaultViewContext());
        copied = CopyPresetsStore(contexts, source) && copied;
    }
    const std::shared_ptr<ContextManager> instance = ContextManager::GetInstance();
    if (firstUser && instance) {
        instance->SetUserContext(*firstUser);
    }
    return copied;
}

} // namespace presets
} // namespace psdk
