#pragma once

#include "aaMenuApp/ObjectWrapper.h"
#include "psdk/presets/AaSettingsConfiguration.h"
#include "psdk/presets/ContextManager.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetsManager.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The settings menu's one holder of the presets library's objects, each in
// a guarded handle: every call into the library goes through these members.
// The library's factories are reached through sdkFactories().
//
// A guarded call is made only on a member that holds an object; callers
// open the library first and call getActivePreset before each use of
// readingPreset. A failing guarded call throws a plain std::exception and
// leaves the members filled by earlier steps as they are.
//
// Not thread-safe: the host serialises the bridge's entries, and with them
// every use of the holder.
class PagoraSDKWrapper {
public:
    ObjectWrapper<psdk::presets::ReadingPresetsManager> presetManager;
    ObjectWrapper<psdk::presets::ContextManager> contextManager;
    ObjectWrapper<psdk::presets::AaSettingsConfiguration> aaSettingsConfiguration;
    ObjectWrapper<psdk::presets::ReadingPreset> readingPreset;

    // Names the members and copies the application's call-logging switch
    // into them once. Throws utils::Exception when the application object
    // does not exist.
    PagoraSDKWrapper();

    // Opens the library for these contexts (or hands them to the open one):
    // fills contextManager, presetManager and aaSettingsConfiguration, in
    // that order. Nothing else: no active preset, no observer.
    void createSDKWithContexts(const psdk::presets::DeviceContext& device,
                               const psdk::presets::UserContext& user,
                               const psdk::presets::BookContext& book,
                               const psdk::presets::ViewContext& view);

    // Asks the library for the active preset, every time, and puts it in
    // readingPreset, which it returns.
    ObjectWrapper<psdk::presets::ReadingPreset>& getActivePreset();

    // Hands the reader's earlier settings to the library's migration. A
    // closed library is first opened with fixed contexts (e-ink, 300 dpi, a
    // reflowable English book with page numbers and chapters, portrait
    // 1264x1680). The user is the one of the cached book-open document, so
    // that migrated presets land where that user's books look for them; the
    // guest without a cached user. Exceptions of the cache, of the JSON and
    // of the factories pass unchanged; the library stays as far open as it
    // got.
    void migrateSettingsToSDK(utils::json::JsonContainer&& document);

    // Logs, then releases and deletes the presets manager and then the
    // context manager, skipping empty ones; safe in any state and when
    // repeated. The rule book and the preset stay held.
    void prepareForShutdown();

private:
    // Creates the presets manager for contextManager into presetManager,
    // having the library tell the menu's log first of every change its
    // store file does not take (see logUnsavedSettings).
    void openPresetsManager();
};

// Logs at error level, naming each setting, the changes a presets store's
// file did not take: refused for now (kept, and written by the store once
// it takes them) or lost. Any thread.
void logUnsavedSettings(const psdk::presets::UnsavedSettings& unsaved);

} // namespace aaMenuApp
