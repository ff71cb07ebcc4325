// The screens' preset operations: one presets-manager call each. What they
// change reaches both sides through the manager's notifications.
#include <string>

#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKWrapper.h"

namespace aaMenuApp {
namespace {

namespace psdkp = psdk::presets;

} // namespace

void AaMenuBridge::changePreset(int id)
{
    sdkWrapper->presetManager.invoke("changePreset", &psdkp::ReadingPresetsManager::changePreset, id);
}

void AaMenuBridge::updateExistingPreset(int id)
{
    sdkWrapper->presetManager.invoke("updatePreset", &psdkp::ReadingPresetsManager::UpdatePreset, id);
}

void AaMenuBridge::deletePreset(int id)
{
    sdkWrapper->presetManager.invoke("deletePreset", &psdkp::ReadingPresetsManager::deletePreset, id);
}

void AaMenuBridge::updatePresetName(long long id, std::string name)
{
    // The 64-bit id is passed as it came, so that the call line shows it
    // whole; the call's own conversion to int hands the manager its low 32
    // bits.
    sdkWrapper->presetManager.invoke("RenamePreset", &psdkp::ReadingPresetsManager::RenamePreset, id, name);
}

void AaMenuBridge::changePresetVisibility(long long id, bool visible)
{
    if (visible) {
        sdkWrapper->presetManager.invoke("ShowPreset", &psdkp::ReadingPresetsManager::ShowPreset, id);
    } else {
        sdkWrapper->presetManager.invoke("HidePreset", &psdkp::ReadingPresetsManager::HidePreset, id);
    }
}

long long AaMenuBridge::saveNewPreset(std::string name)
{
    sdkWrapper->presetManager.invoke("SavePreset", &psdkp::ReadingPresetsManager::SavePreset, name);
    ObjectWrapper<psdkp::ReadingPreset>& preset = sdkWrapper->getActivePreset();
    return static_cast<long long>(preset.invoke("Id", &psdkp::ReadingPreset::Id));
}

} // namespace aaMenuApp
