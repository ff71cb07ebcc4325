// The preset operations of the menu's preset screens: activate, save,
// update, rename, show, hide and delete.

#include "ReadingPresetsManagerImpl.h"

#include "AaSettingsConfigurationImpl.h"
#include "PresetRecords.h"
#include "ReadingPresetImpl.h"
#include "ReadingPresetMetricsPublisher.h"
#include "ReadingPresetsPublisher.h"
#include "StoreTransaction.h"

#include "pndk/core/Logger.h"
#include "pndk/core/StdStringUtils.h"

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;
using pndk::core::StdStringUtils;

const char kTag[] = "ReadingPresetsManagerImpl";
const char kUpdateTag[] = "ReadingPresetsManager::UpdatePreset";
const char kSaveTag[] = "ReadingPresetsManager::SavePreset";
const char kRenameTag[] = "ReadingPresetsManager::RenamePreset";
const char kVisibilityTag[] = "ReadingPresetsManagerImpl::SetPresetVisibility";
const char kNameTaken[] = "Trying to save a user-defined preset with a name that already exists.";
const char kCustomPresetName[] = "Custom";

bool IsOwnPresetType(PresetType type)
{
    return type == PresetType::CUSTOM || type == PresetType::USER_DEFINED;
}

int ReadType(pndk::db::KeyValueStorage& store, int id)
{
    int type = 0;
    store.GetValue(id, kTypeKey, &type);
    return type;
}

bool NameTaken(const std::vector<ReadingPresetInfo>& userDefined, const std::string& name)
{
    for (const ReadingPresetInfo& info : userDefined) {
        if (info.name == name) {
            return true;
        }
    }
    return false;
}

long long NanosecondsSinceEpoch()
{
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

} // namespace

void ReadingPresetsManagerImpl::NotifyPresetsListChangedIfSupported()
{
    if (!rule_book_ || !rule_book_->AaSettingSupported(AaSettingType::READING_PRESETS)) {
        return;
    }
    ClearPresetInfoCache();
    publisher_->NotifyPresetsListChanged();
}

void ReadingPresetsManagerImpl::NotifyPresetInfoChangedIfSupported(const std::vector<int>& ids)
{
    if (!rule_book_ || !rule_book_->AaSettingSupported(AaSettingType::READING_PRESETS)) {
        return;
    }
    ClearPresetInfoCache();
    publisher_->NotifyPresetInfoChanged(ids);
}

void ReadingPresetsManagerImpl::ShowStoreAgain(int activeId)
{
    // The store holds again what it held before a change it could not
    // write; the active preset may have been rebuilt meanwhile and must
    // show the store's values, telling the observers what it gives back.
    ClearPresetInfoCache();
    if (active_preset_) {
        active_preset_->ReloadAs(activeId, active_preset_->CurrentlyShown());
    }
}

void ReadingPresetsManagerImpl::RememberActiveAsLastUsed()
{
    SetLastUsedNonBuiltInId(active_preset_->Id());
}

void ReadingPresetsManagerImpl::ClearLastUsedNonBuiltIn()
{
    if (!store_) {
        return;
    }
    const int lastUsed = LastUsedNonBuiltInId();
    if (lastUsed != kNoPresetId && ReadType(*store_, lastUsed) == static_cast<int>(PresetType::BUILT_IN_FALLBACK)) {
        deletePreset(lastUsed);
    }
    SetLastUsedNonBuiltInId(kNoPresetId);
}

bool ReadingPresetsManagerImpl::changePreset(int id)
{
    if (!store_) {
        return false;
    }
    const int targetType = ReadType(*store_, id);
    // No record, or one without a type: nothing a reader could have chosen.
    if (targetType == 0) {
        return false;
    }
    int targetBuiltInType = 0;
    store_->GetValue(id, kBuiltInTypeKey, &targetBuiltInType);
    const auto target = static_cast<PresetType>(targetType);

    if (metrics_publisher_ && metrics_publisher_->IsEnabled()) {
        metrics_publisher_->EmitChangeMetric(
            kThemesRecord, PresetTypeName(target, static_cast<BuiltInType>(targetBuiltInType)),
            PresetTypeName(active_preset_->Type(), active_preset_->BuiltInType()), kUserModifier, false);
    }
    const int oldId = active_preset_->Id();
    bool switched = false;
    // "ACTIVE", the last-used preset and a fallback record it frees change
    // as one: a kill between them would leave the last-used mark on a preset
    // that stayed active, or a fallback record that nothing names any more.
    try {
        ChangeAsOne(*store_, [&] {
            // A built-in preset shares the reader's own settings of the
            // preset left last, so it must know which one that was.
            if (target == PresetType::BUILT_IN && IsOwnPresetType(active_preset_->Type())) {
                RememberActiveAsLastUsed();
            }
            switched = active_preset_->SwitchToPreset(id);
            Logger::Log(5, kTag, "activate preset %d, retval = %s", id, switched ? "true" : "false");
            if (switched) {
                SetActivePresetId(id);
            }
            if (IsOwnPresetType(target)) {
                ClearLastUsedNonBuiltIn();
            }
        });
    } catch (const std::exception& error) {
        ShowStoreAgain(oldId);
        Logger::Log(2, kTag, "Activating preset %d failed, nothing changed: %s", id, error.what());
        return false;
    }
    if (switched) {
        NotifyPresetInfoChangedIfSupported({oldId, id});
    }
    return switched;
}

bool ReadingPresetsManagerImpl::deletePreset(int id)
{
    if (!store_) {
        return false;
    }
    const int type = ReadType(*store_, id);
    if (type != static_cast<int>(PresetType::USER_DEFINED) && type != static_cast<int>(PresetType::BUILT_IN_FALLBACK)) {
        return false;
    }
    const int activeBefore = active_preset_->Id();
    bool deleted = true;
    // The record's rows and what points at it change together.
    try {
        ChangeAsOne(*store_, [&] {
            if (id == active_preset_->Id()) {
                // The reader still sees these values: they stay, as the
                // custom preset.
                active_preset_->SetType(PresetType::CUSTOM);
                active_preset_->SetName(kCustomPresetName);
                SetActivePresetId(id);
                SetCustomPresetId(id);
            } else if (active_preset_->Type() == PresetType::BUILT_IN && LastUsedNonBuiltInId() == id) {
                // The active built-in preset still takes its shared settings
                // from this record.
                store_->SetValue(id, kTypeKey, static_cast<int>(PresetType::BUILT_IN_FALLBACK));
            } else {
                deleted = store_->DeleteRecordsById(id);
            }
        });
    } catch (const std::exception& error) {
        ShowStoreAgain(activeBefore);
        Logger::Log(2, kTag, "Deleting preset %d failed, nothing changed: %s", id, error.what());
        return false;
    }
    if (!deleted) {
        return false;
    }
    NotifyPresetsListChangedIfSupported();
    return true;
}

bool ReadingPresetsManagerImpl::UpdatePreset(int id)
{
    if (!store_) {
        return false;
    }
    if (active_preset_->Type() != PresetType::CUSTOM) {
        Logger::Log(3, kUpdateTag, "Trying to update from non custom preset");
        return false;
    }
    std::map<std::pair<int, std::string>, std::string> found;
    store_->GetValues({{kManagerRecordId, kCustomKey}, {id, kTypeKey}, {id, kNameKey}}, found);
    const auto text = [&found](int record, const char* key) {
        const auto entry = found.find({record, key});
        return entry == found.end() ? std::string() : entry->second;
    };
    const int customId = StdStringUtils::ToInt32(text(kManagerRecordId, kCustomKey));
    if (customId == kNoPresetId || customId == 0) {
        Logger::Log(3, kUpdateTag, "Custom preset Id is invalid.");
        return false;
    }
    if (StdStringUtils::ToInt32(text(id, kTypeKey)) != static_cast<int>(PresetType::USER_DEFINED)) {
        Logger::Log(3, kUpdateTag, "Trying to update a non user-defined preset");
        return false;
    }
    // Every supported setting as the reader sees it, so that the record
    // receives the whole preset.
    active_preset_->LoadValues({}, false);
    const int activeBefore = active_preset_->Id();
    // The custom record goes, its values move and "ACTIVE" follows them as
    // one change: a kill or a refused write between them would leave
    // "ACTIVE" naming a record that is gone.
    try {
        ChangeAsOne(*store_, [&] {
            if (!store_->DeleteRecordsById(customId)) {
                throw std::runtime_error("Failed to delete custom.");
            }
            SetCustomPresetId(kNoPresetId);
            if (!active_preset_->SetId(id) || !active_preset_->SetType(PresetType::USER_DEFINED) ||
                !active_preset_->SetBuiltInType(BuiltInType::INVALID) ||
                !active_preset_->SetName(text(id, kNameKey))) {
                throw std::runtime_error("Failed to update Id|Type|BuiltInType.");
            }
            active_preset_->PushValuesToDatabase();
            SetActivePresetId(id);
        });
    } catch (const std::exception& error) {
        ShowStoreAgain(activeBefore);
        Logger::Log(3, kUpdateTag, "%s", error.what());
        return false;
    }
    NotifyPresetsListChangedIfSupported();
    if (metrics_publisher_ && metrics_publisher_->IsEnabled()) {
        metrics_publisher_->EmitChangeMetric(kThemesRecord, std::string("USER_DEFINED"), std::string("CUSTOM"),
                                             kUserModifier, false);
    }
    return true;
}

bool ReadingPresetsManagerImpl::SavePreset(const std::string& name)
{
    if (!store_) {
        return false;
    }
    if (active_preset_->Type() != PresetType::CUSTOM) {
        Logger::Log(3, kSaveTag, "Trying to save a non user-defined preset.");
        return false;
    }
    if (NameTaken(UserDefinedPresetInfoList(), name)) {
        Logger::Log(3, kSaveTag, "%s", kNameTaken);
        return false;
    }
    if (CustomPresetId() == kNoPresetId) {
        Logger::Log(3, kSaveTag, "Custom preset Id is invalid.");
        return false;
    }
    {
        StoreTransaction transaction(*store_);
        const long long now = NanosecondsSinceEpoch();
        if (!active_preset_->SetName(name) || !active_preset_->SetType(PresetType::USER_DEFINED) ||
            !active_preset_->SetBuiltInType(BuiltInType::INVALID) || !active_preset_->SetCreationTime(now)) {
            Logger::Log(3, kUpdateTag, "Failed to update Name|Type|BuiltInType.");
            return false;
        }
        SetCustomPresetId(kNoPresetId);
    }
    NotifyPresetsListChangedIfSupported();
    if (metrics_publisher_ && metrics_publisher_->IsEnabled()) {
        metrics_publisher_->EmitChangeMetric(kThemesSavedRecord, 1, 0, kUserModifier, false);
    }
    return true;
}

bool ReadingPresetsManagerImpl::RenamePreset(int id, const std::string& name)
{
    if (!store_) {
        return false;
    }
    if (NameTaken(UserDefinedPresetInfoList(), name)) {
        Logger::Log(3, kRenameTag, "%s", kNameTaken);
        return false;
    }
    bool listed = false;
    for (const ReadingPresetInfo& info : PresetInfoList()) {
        listed = listed || info.id == id;
    }
    if (!listed) {
        Logger::Log(3, kRenameTag, "Trying to update the name of a preset whose id doesn't exist");
        return false;
    }
    if (id == active_preset_->Id()) {
        if (!active_preset_->SetName(name)) {
            return false;
        }
    } else {
        store_->SetValue(id, kNameKey, name);
    }
    NotifyPresetInfoChangedIfSupported({id});
    return true;
}

bool ReadingPresetsManagerImpl::ShowPreset(int id)
{
    return SetPresetVisibility(id, true);
}

bool ReadingPresetsManagerImpl::HidePreset(int id)
{
    return SetPresetVisibility(id, false);
}

bool ReadingPresetsManagerImpl::SetPresetVisibility(int id, bool visible)
{
    if (!store_) {
        return false;
    }
    bool found = false;
    for (const ReadingPresetInfo& info : PresetInfoList()) {
        if (info.id == id && info.visible != visible) {
            found = true;
            break;
        }
    }
    if (!found) {
        Logger::Log(3, kVisibilityTag, "Trying to set visibility of a preset whose id doesn't exist");
        return false;
    }
    if (id == active_preset_->Id()) {
        if (!active_preset_->SetVisible(visible)) {
            return false;
        }
    } else {
        store_->SetValue(id, kVisibleKey, visible);
    }
    if (metrics_publisher_ && metrics_publisher_->IsEnabled()) {
        metrics_publisher_->EmitChangeMetric(kThemesHiddenOrShownRecord, visible ? 1 : 0, visible ? 0 : 1,
                                             kUserModifier, false);
    }
    NotifyPresetInfoChangedIfSupported({id});
    return true;
}

} // namespace presets
} // namespace psdk
