// How a change travels: from the screens, the reader or the device bus into
// the active preset, and from the preset's notifications back out to the
// side that did not make it.
#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/ReadingProgressSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"

namespace aaMenuApp {
namespace {

namespace psdkp = psdk::presets;
using utils::json::JsonContainer;

const char* const kTag = "AaMenuBridge";

psdkp::AaSettingType settingTypeOf(long long number)
{
    return static_cast<psdkp::AaSettingType>(static_cast<int32_t>(number));
}

} // namespace

void AaMenuBridge::changeSetting(long long settingType, long long value)
{
    // The lookup comes first, so a setting the menu does not have throws
    // before the library is touched and adds nothing to the map.
    const psdkp::AaSettingType type = settingTypeOf(settingType);
    const auto found = settingInfoMapping->find(type);
    if (found == settingInfoMapping->end()) {
        // Named: whoever sent it must be able to tell which setting it was.
        const std::string name = psdkp::AaSettingTypeToString(type);
        throw std::out_of_range("no descriptor for setting " + (name.empty() ? std::string() : name + " ") + "(" +
                                std::to_string(static_cast<int32_t>(type)) + ")");
    }
    AaMenuSettingInfo& info = *found->second;
    ObjectWrapper<psdkp::ReadingPreset>& preset = sdkWrapper->getActivePreset();
    info.setActiveFromUI(preset, value);
}

void AaMenuBridge::applyReaderValue(psdkp::AaSettingType type, long long value)
{
    AaMenuSettingInfo& info = *settingInfoMapping->at(type);
    ObjectWrapper<psdkp::ReadingPreset>& preset = sdkWrapper->getActivePreset();
    if (value == info.lastJavaValue) {
        return;
    }
    // Recorded before the write: the preset notifies while it stores, and
    // that update must not send the reader its own value back.
    const long long previous = info.lastJavaValue;
    info.lastJavaValue = value;
    try {
        info.setToSDK(preset, value);
    } catch (...) {
        // Not stored, so the reader does not have it: a later update must
        // still be able to tell it.
        info.lastJavaValue = previous;
        throw;
    }
}

void AaMenuBridge::onJavaFontSizeChangeRequest(int fontSizeIndex)
{
    applyReaderValue(psdkp::AaSettingType::FONT_SIZE, static_cast<long long>(fontSizeIndex));
}

void AaMenuBridge::onJavaGlossaEnableRequest(bool enable)
{
    applyReaderValue(psdkp::AaSettingType::GLOSSA, enable ? 1 : 0);
}

void AaMenuBridge::onJavaReadingProgressChangeRequest(std::string progress)
{
    const psdkp::ReadingProgressModeType mode = ReadingProgressSettingInfo::getReadingProgressFromValue(progress);
    if (static_cast<int>(mode) == 0) {
        PagoraUtils::Logger::logError(
            "onJavaReadingProgressChangeRequest: unrecognized readingProgress string: " + progress, kTag, __LINE__, 10);
        return;
    }
    applyReaderValue(psdkp::AaSettingType::READING_PROGRESS_MODE, static_cast<long long>(mode));
}

void AaMenuBridge::onJustificationEnableStateChange(std::string state)
{
    // Passed as the number: the call line shows what the reader sent, and
    // the call itself takes any non-zero number as allowed.
    const int allowed = std::stoi(state);
    sdkWrapper->presetManager.invoke("JustificationAllowedByRenderer",
                                     &psdkp::ReadingPresetsManager::JustificationAllowedByRenderer, allowed);
}

void AaMenuBridge::updateSideloadableFontList(JsonContainer& batch)
{
    ObjectWrapper<psdkp::AaSettingsConfiguration> configuration = sdkWrapper->aaSettingsConfiguration;
    if (!configuration.object) {
        return;
    }
    configuration.invoke("RefreshUserFonts", &psdkp::AaSettingsConfiguration::RefreshUserFonts);
    if (bookOpened) {
        batch.insert("fonts", getFontList());
    } else {
        updatePending = true;
    }
}

void AaMenuBridge::syncOrientationMode(PagoraIpc::VeskWrapper* bus)
{
    if (!orientationVisible) {
        return;
    }
    const std::string text = bus->getProperty<std::string>("com.tamsel.winmgr", "orientation");
    const psdkp::PageOrientationModeType system = (text == "U" || text == "D")
                                                      ? psdkp::PageOrientationModeType::PORTRAIT
                                                      : psdkp::PageOrientationModeType::LANDSCAPE;

    ObjectWrapper<psdkp::ReadingPreset> preset = sdkWrapper->getActivePreset();
    const psdkp::PageOrientationModeType current =
        preset.invoke("Orientation", &psdkp::ReadingPreset::OrientationMode);
    if (current == system) {
        return;
    }
    PagoraUtils::Logger::logError(
        "System orientation mode inconsistent with PagoraSDK orientation..fallback to what system has and update SDK "
        "To : " + psdkp::PageOrientationModeTypeToString(system),
        kTag, __LINE__, 10);
    // The reader already shows the system's orientation: recorded as its
    // value, the write tells only the screens.
    applyReaderValue(psdkp::AaSettingType::PAGE_ORIENTATION_MODE, static_cast<long long>(system));
}

void AaMenuBridge::OnAaSettingsChanged(const std::vector<psdkp::AaSettingType>& types)
{
    PagoraUtils::Logger::logCritical("OnAaSettingsChanged: settings_list size is " + std::to_string(types.size()), kTag,
                                     __LINE__, 10);
    ObjectWrapper<psdkp::ReadingPreset>& preset = sdkWrapper->getActivePreset();
    // The holder's own handle, not a copy: a copy builds a stream of its own
    // on every notification, and nothing here replaces the rule book.
    ObjectWrapper<psdkp::AaSettingsConfiguration>& configuration = sdkWrapper->aaSettingsConfiguration;

    if (!bookOpened) {
        bool reset = false;
        for (const psdkp::AaSettingType type : types) {
            const auto found = settingInfoMapping->find(type);
            if (found == settingInfoMapping->end()) {
                continue;
            }
            found->second->activeValue = -1;
            found->second->lastJavaValue = -1;
            found->second->enabled = false;
            reset = true;
        }
        // The next book open may find its contexts unchanged; it must still
        // report these settings to the reader.
        if (reset) {
            updatePending = true;
        }
        return;
    }

    JsonContainer active = JsonContainer::createJsonObject();
    JsonContainer enable = JsonContainer::createJsonObject();
    std::vector<std::unique_ptr<AaMenuSettingValue>> values;
    bool changed = false;
    // A setting that fails half-way must not cost the others their message:
    // the descriptors before it already moved their caches, so unsent
    // values would never be sent again.
    std::exception_ptr failure;
    try {
        for (const psdkp::AaSettingType type : types) {
            const auto found = settingInfoMapping->find(type);
            if (found == settingInfoMapping->end()) {
                continue;
            }
            AaMenuSettingInfo& info = *found->second;
            auto update = info.updateActive(preset, &active);
            const bool enabledChanged = info.updateEnabled(preset, configuration, &enable);
            changed = changed || update.first || enabledChanged;
            if (update.second) {
                values.push_back(std::move(update.second));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (callbackInterface != nullptr && changed) {
        JsonContainer settings = JsonContainer::createJsonObject();
        settings.insert("active", std::move(active));
        settings.insert("enable", std::move(enable));
        PagoraUtils::Logger::logInfo(std::string("Aggregated setting change json, in: ") + "OnAaSettingsChanged" +
                                         " to  ui:" + settings.toJson(),
                                     kTag, __LINE__, 2);
        callbackInterface->onDataChangedToUI("settings", std::move(settings));
    }
    if (!values.empty() && pushJavaPendingChanges(std::move(values))) {
        postFlush();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void AaMenuBridge::sendPresetsToUI(const char* operation, const char* skipText)
{
    if (!(presetsVisible && bookOpened)) {
        PagoraUtils::Logger::logInfo(skipText, kTag, __LINE__, 2);
        return;
    }
    JsonContainer data = getPresetsData();
    if (callbackInterface == nullptr) {
        return;
    }
    PagoraUtils::Logger::logCritical(std::string(operation) + ": Aggregated setting change json, in: " + operation +
                                         " to  ui:" + data.toJson(),
                                     kTag, __LINE__, 10);
    callbackInterface->onDataChangedToUI("presets", std::move(data));
}

void AaMenuBridge::OnPresetsListChanged()
{
    sendPresetsToUI("OnPresetsListChanged",
                    "OnPresetsListChanged observer disabled because book type does not support themes or because of "
                    "book not open");
}

void AaMenuBridge::OnPresetInfoChanged(const std::vector<int>&)
{
    // The screens redraw the whole list; which presets changed is not
    // needed.
    sendPresetsToUI("OnPresetInfoChanged",
                    "OnPresetInfoChanged observer disabled because book type does not support themes or because of "
                    "book not open");
}

bool AaMenuBridge::pushJavaPendingChanges(std::vector<std::unique_ptr<AaMenuSettingValue>>&& values)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    for (auto& value : values) {
        javaPendingChanges.push_back(std::move(value));
    }
    if (flushPosted) {
        return false;
    }
    flushPosted = true;
    return true;
}

void AaMenuBridge::postFlush()
{
    try {
        executor.post("", [this] { flushToJava(); });
    } catch (...) {
        // Not queued: the next value must post a flush again, or this one
        // and every later one would wait for a flush that never comes.
        std::lock_guard<std::mutex> lock(pendingMutex);
        flushPosted = false;
        throw;
    }
}

JsonContainer AaMenuBridge::flushAllJavaPendingChange()
{
    // Taken whole under the lock and sorted and printed outside it, so a
    // change queueing its value never waits for the report to be built.
    std::vector<std::unique_ptr<AaMenuSettingValue>> taken;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Cleared as the queue is taken: a value queued after this point
        // finds no flush waiting and posts its own.
        flushPosted = false;
        taken.swap(javaPendingChanges);
    }
    if (taken.empty()) {
        return JsonContainer();
    }
    try {
        std::stable_sort(taken.begin(), taken.end(),
                         [](const std::unique_ptr<AaMenuSettingValue>& a, const std::unique_ptr<AaMenuSettingValue>& b) {
                             return a->settingType < b->settingType;
                         });
        JsonContainer report = JsonContainer::createJsonArray();
        // From the back: the types come highest first, and the first value
        // met of each type is its newest.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            if (it != taken.rbegin() && (*std::prev(it))->settingType == (*it)->settingType) {
                continue;
            }
            report.insert((*it)->toJson());
        }
        return report;
    } catch (...) {
        // Not reported: the values go back ahead of any queued meanwhile,
        // for the next flush to try again.
        std::lock_guard<std::mutex> lock(pendingMutex);
        taken.insert(taken.end(), std::make_move_iterator(javaPendingChanges.begin()),
                     std::make_move_iterator(javaPendingChanges.end()));
        javaPendingChanges.swap(taken);
        throw;
    }
}

void AaMenuBridge::flushToJava()
{
    // Nothing may leave the worker: a failed send is logged and the next
    // flush goes ahead.
    try {
        JsonContainer report = flushAllJavaPendingChange();
        if (callbackInterface != nullptr && report.getType() != JsonContainer::NULLT && report.size() > 0) {
            callbackInterface->onAaSettingChangedToJava(std::move(report));
        }
    } catch (const std::exception& error) {
        PagoraUtils::Logger::logError(std::string("Flush to the reader failed: ") + error.what(), kTag, __LINE__, 10);
    } catch (...) {
        PagoraUtils::Logger::logError("Flush to the reader failed: unknown exception", kTag, __LINE__, 10);
    }
}

} // namespace aaMenuApp
