// What the manager does when the contexts, the fonts or the renderer's
// flags change, and on a reset of the contexts.

#include "ReadingPresetsManagerImpl.h"

#include "AaSettingsConfigurationImpl.h"
#include "PresetRecords.h"
#include "ReadingPresetImpl.h"
#include "ReadingPresetMetricsPublisher.h"
#include "ReadingPresetsPublisher.h"
#include "StoreTransaction.h"

#include "pndk/core/Logger.h"

#include <vector>

namespace psdk {
namespace presets {

using pndk::core::Logger;

void ReadingPresetsManagerImpl::JustificationAllowedByRenderer(bool allowed)
{
    // Compared with the whole rule, not with the flag held: what matters is
    // whether the reader's choice changes.
    if (allowed == rule_book_->AaSettingEnabled(AaSettingType::JUSTIFICATION_MODE, active_preset_)) {
        return;
    }
    rule_book_->SetJustificationAllowed(allowed);
    publisher_->NotifySettingChanged(AaSettingType::JUSTIFICATION_MODE);
}

void ReadingPresetsManagerImpl::ColumnCountAllowedByRenderer(bool allowed)
{
    if (allowed == rule_book_->ColumnCountAllowed()) {
        return;
    }
    AaSettingType shown = AaSettingType::INVALID;
    if (rule_book_->AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS)) {
        shown = AaSettingType::COLUMN_COUNT_MODE_BOOKS;
    } else if (rule_book_->AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS)) {
        shown = AaSettingType::COLUMN_COUNT_MODE_PERIODICALS;
    } else {
        return;
    }
    rule_book_->SetColumnCountAllowed(allowed);
    publisher_->NotifySettingChanged(shown);
}

void ReadingPresetsManagerImpl::OnFontsUpdated()
{
    active_preset_->OnFontsUpdated();
}

void ReadingPresetsManagerImpl::OnDeviceContextChanged(const DeviceContext& context)
{
    rule_book_->SetDeviceContext(context);
}

void ReadingPresetsManagerImpl::OnViewContextChanged(const ViewContext& context)
{
    rule_book_->SetViewContext(context);
    active_preset_->OnViewContextChanged();
}

void ReadingPresetsManagerImpl::OnBookContextChanged(const BookContext& context)
{
    active_preset_->SetBookContext(context);
    rule_book_->SetBookContext(context);
    // A reset leaves no book behind: nothing to take a snapshot of.
    if (metrics_publisher_ && metrics_publisher_->IsEnabled() && context_manager_->IsBookContextValid()) {
        metrics_publisher_->EmitThemesSnapshot(false, active_preset_, rule_book_);
    }
}

void ReadingPresetsManagerImpl::OnUserContextChanged(const UserContext&)
{
    // Also without a store: one refused user id must not leave the presets
    // unusable for every later user of the session.
    Logger::Log(4, "ReadingPresetsManagerImpl", "Switching storage on user context change");
    // Emptied before the new store is tried: a store that cannot be opened
    // must not leave the last user's presets to be listed to the next one.
    ClearPresetInfoCache();
    PrepareKeyValueStore(context_manager_);
    ClearPresetInfoCache();

    int activeId = ActivePresetId();
    StoreTransaction transaction(*store_);
    if (context_manager_->PresetThemesEnabled()) {
        EnsureBuiltInPresets();
        if (activeId == kNoPresetId) {
            activeId = kStandardPresetId;
            SetActivePresetId(activeId);
        }
        active_preset_->SwitchStorage(store_, activeId);
        changePreset(activeId);
    } else {
        if (activeId == kNoPresetId) {
            activeId = CustomPresetIdOrNew();
        }
        active_preset_->SwitchStorage(store_, activeId);
        // A record made just now has no type yet, so the activation is
        // refused; the two setters below give it its types.
        changePreset(activeId);
        active_preset_->SetType(PresetType::CUSTOM);
        active_preset_->SetBuiltInType(BuiltInType::DEFAULT);
    }
    ClearPresetInfoCache();
    transaction.End();
}

void ReadingPresetsManagerImpl::OnResetToDefaults()
{
    if (!store_ || !context_manager_) {
        return;
    }
    // Every record a reset touches changes in one transaction: a reset cut
    // short must not leave "ACTIVE" naming a preset it deleted.
    const int activeBefore = active_preset_->Id();
    try {
        ChangeAsOne(*store_, [this] { ResetPresets(); });
    } catch (const std::exception& error) {
        ShowStoreAgain(activeBefore);
        Logger::Log(2, "ReadingPresetsManagerImpl", "The reset failed and the presets were put back: %s",
                    error.what());
        throw;
    }
}

void ReadingPresetsManagerImpl::ResetPresets()
{
    if (!context_manager_->PresetThemesEnabled()) {
        store_->DeleteRecordsById(CustomPresetIdOrNew());
        active_preset_->Reset();
        active_preset_->SetId(CustomPresetIdOrNew());
        active_preset_->SetType(PresetType::CUSTOM);
        active_preset_->SetBuiltInType(BuiltInType::DEFAULT);
        return;
    }

    // The visibility and delete steps below decide from the list: it must be
    // the store's, also when an earlier change left the cache as it was.
    ClearPresetInfoCache();
    const int lastUsed = LastUsedNonBuiltInId();
    if (lastUsed != kNoPresetId) {
        store_->DeleteRecordsById(lastUsed);
        SetLastUsedNonBuiltInId(kNoPresetId);
    }
    for (const ReadingPresetInfo& info : BuiltInPresetInfoList()) {
        if (info.built_in_type == BuiltInType::LOW_VISION) {
            HidePreset(info.id);
        } else {
            ShowPreset(info.id);
        }
    }
    active_preset_->SwitchToPreset(kStandardPresetId);
    for (const ReadingPresetInfo& info : UserDefinedPresetInfoList()) {
        deletePreset(info.id);
    }
    store_->DeleteRecordsById(CustomPresetInfo().id);
    SetCustomPresetId(kNoPresetId);
    active_preset_->Reset();
    active_preset_->SwitchToPreset(kStandardPresetId);
    SetActivePresetId(kStandardPresetId);
    ClearPresetInfoCache();
}

} // namespace presets
} // namespace psdk
