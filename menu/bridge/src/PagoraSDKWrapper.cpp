#include "aaMenuApp/PagoraSDKWrapper.h"

#include <string>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/HostHooks.h"
#include "aaMenuApp/SdkFactories.h"
#include "psdk/presets/ContextFactory.h"

namespace aaMenuApp {
namespace {

// A user context that names a user is of type 1, as a book open builds it.
constexpr int32_t kNamedUserType = 1;
// Page numbers (0x08) and chapters (0x10): the book migrated presets are
// first seen with.
constexpr int32_t kMigrationBookFlags = 0x18;

} // namespace

PagoraSDKWrapper::PagoraSDKWrapper()
{
    const bool logEachCall = hostLogEachSDKCall();
    presetManager.logEachCall = logEachCall;
    contextManager.logEachCall = logEachCall;
    aaSettingsConfiguration.logEachCall = logEachCall;
    readingPreset.logEachCall = logEachCall;
    aaSettingsConfiguration.name = "AaSettingsConfiguration";
    presetManager.name = "PresetManager";
    contextManager.name = "ContextManager";
    readingPreset.name = "ReadingPreset";
}

void PagoraSDKWrapper::createSDKWithContexts(const psdk::presets::DeviceContext& device,
                                             const psdk::presets::UserContext& user,
                                             const psdk::presets::BookContext& book,
                                             const psdk::presets::ViewContext& view)
{
    contextManager.object = sdkFactories().createContextManagerWithUserContext(device, user, book, view);
    contextManager.invoke("SetPresetThemesEnabled", &psdk::presets::ContextManager::SetPresetThemesEnabled, true);
    openPresetsManager();
    aaSettingsConfiguration.object =
        presetManager.invoke("AaSettings", &psdk::presets::ReadingPresetsManager::AaSettings);
}

ObjectWrapper<psdk::presets::ReadingPreset>& PagoraSDKWrapper::getActivePreset()
{
    readingPreset.object = presetManager.invoke("ActivePreset", &psdk::presets::ReadingPresetsManager::ActivePreset);
    return readingPreset;
}

void PagoraSDKWrapper::migrateSettingsToSDK(utils::json::JsonContainer&& document)
{
    if (!presetManager.object) {
        psdk::presets::DeviceContext device = psdk::presets::ContextFactory::DefaultDeviceContext();
        device.device_type = 3;
        device.display_dpi = 300;
        psdk::presets::BookContext book;
        book.book_format_type = 1;
        book.book_content_type = 11;
        book.book_language = "en";
        book.book_flags = kMigrationBookFlags;
        psdk::presets::ViewContext view;
        view.view_width = 1264;
        view.view_height = 1680;
        view.orientation_mode = 1;
        contextManager.object = sdkFactories().createContextManager(device, book, view);
        contextManager.invoke("SetPresetThemesEnabled", &psdk::presets::ContextManager::SetPresetThemesEnabled, true);
        openPresetsManager();
    }

    // The guest's id would send a named user's presets to the guest store,
    // where that user's book opens never look; name the user as a book open
    // does.
    utils::json::JsonContainer cached = hostReadContextFromCache();
    psdk::presets::UserContext user = psdk::presets::ContextFactory::DefaultUserContext();
    const std::string profileId = cached["params"]["context"]["profile_ID"].getValue<std::string>(user.direct_id);
    if (!profileId.empty()) {
        user.direct_id = profileId;
        user.user_type = kNamedUserType;
    }
    contextManager.invoke("SetUserContext", &psdk::presets::ContextManager::SetUserContext, user);

    const std::string text = document.toJson();
    presetManager.invoke("migratePresets", &psdk::presets::ReadingPresetsManager::MigratePresets, text);
}

void PagoraSDKWrapper::openPresetsManager()
{
    // The library's own log is not the menu's: without this, a setting the
    // reader was told is taken could be lost at the next stop without a word
    // where the device's logs are read.
    if (sdkFactories().setUnsavedSettingsListener) {
        sdkFactories().setUnsavedSettingsListener(&logUnsavedSettings);
    }
    presetManager.object = sdkFactories().createPresetsManager(contextManager.object);
}

void logUnsavedSettings(const psdk::presets::UnsavedSettings& unsaved)
{
    const std::string store = "the presets store " + unsaved.store;
    const std::string reason = " (" + (unsaved.reason.empty() ? std::string("no reason given") : unsaved.reason) + ")";
    const std::string outcome = unsaved.lost ? ": the change is lost"
                                             : ": the change is kept and written once the store takes it";
    const auto log = [](const std::string& line) {
        PagoraUtils::Logger::logError(line, "PagoraSDKWrapper", __LINE__, 10);
    };
    for (const psdk::presets::AaSettingType type : unsaved.settings) {
        log("Setting " + psdk::presets::AaSettingTypeToString(type) + " was not saved to " + store + reason +
            outcome);
    }
    if (unsaved.other_records > 0) {
        log(std::to_string(unsaved.other_records) +
            " other preset records (names, kinds, which preset is active) were not saved to " + store + reason +
            (unsaved.lost ? ": they are lost" : ": they are kept and written once the store takes them"));
    }
    if (unsaved.all_records) {
        log("Every preset and setting held since " + store + " opened was not saved to it" + reason +
            (unsaved.lost ? ": they are lost" : ": they are kept and written once the store takes them"));
    }
}

void PagoraSDKWrapper::prepareForShutdown()
{
    PagoraUtils::Logger::logCritical("PagoraSDKWrapper::prepareForShutdown closing SDK", "PagoraSDKWrapper", __LINE__, 10);
    // The presets manager goes first: its deletion unregisters it from the
    // context manager.
    if (presetManager.object) {
        presetManager.object.reset();
        sdkFactories().deletePresetsManager();
    }
    if (contextManager.object) {
        contextManager.object.reset();
        sdkFactories().deleteContextManager();
    }
}

} // namespace aaMenuApp
