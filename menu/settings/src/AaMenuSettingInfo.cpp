#include "aaMenuApp/AaMenuSettingInfo.h"

namespace aaMenuApp {

AaMenuSettingInfo::AaMenuSettingInfo(psdk::presets::AaSettingType type, const char* tab, std::string key)
    : settingType(type), tabName(tab), jsKey(std::move(key))
{
}

const char* AaMenuSettingInfo::getTabName(const psdk::presets::BookContext&) const
{
    return tabName;
}

void AaMenuSettingInfo::setActiveFromUI(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value)
{
    if (value == activeValue) {
        return;
    }
    // Recorded before the write: the preset notifies while it stores, and
    // the update that follows must not echo the value to the screens.
    const long long previous = activeValue;
    activeValue = value;
    try {
        setToSDK(preset, value);
    } catch (...) {
        // Not stored: a later choice of the same value must write again.
        activeValue = previous;
        throw;
    }
}

long long AaMenuSettingInfo::getActiveFromCacheForUI()
{
    return activeValue;
}

utils::json::JsonContainer AaMenuSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    return utils::json::JsonContainer();
}

std::pair<bool, std::unique_ptr<AaMenuSettingValue>> AaMenuSettingInfo::updateActive(
    ObjectWrapper<psdk::presets::ReadingPreset>& preset, utils::json::JsonContainer* uiOut)
{
    const long long value = getFromSDK(preset);

    bool shownChanged = false;
    if (value != activeValue) {
        activeValue = value;
        if (uiOut != nullptr) {
            long long shown = getActiveFromCacheForUI();
            uiOut->insert(jsKey, shown);
        }
        shownChanged = true;
    }

    std::unique_ptr<AaMenuSettingValue> forReader;
    if (value != lastJavaValue) {
        // Set first: several settings build the reader's value from it.
        const long long previous = lastJavaValue;
        lastJavaValue = value;
        try {
            forReader = getSettingValueForJava(preset);
        } catch (...) {
            // The reader was not told; the next update must try again.
            lastJavaValue = previous;
            throw;
        }
    }
    return {shownChanged, std::move(forReader)};
}

bool AaMenuSettingInfo::updateEnabled(ObjectWrapper<psdk::presets::ReadingPreset>& preset,
                                      ObjectWrapper<psdk::presets::AaSettingsConfiguration>& configuration,
                                      utils::json::JsonContainer* uiOut)
{
    bool answer = configuration.invoke("AaSettingEnabled", &psdk::presets::AaSettingsConfiguration::AaSettingEnabled,
                                             settingType, preset.object);
    if (answer == enabled) {
        return false;
    }
    if (uiOut != nullptr) {
        uiOut->insert(jsKey, answer);
    }
    enabled = answer;
    return true;
}

} // namespace aaMenuApp
