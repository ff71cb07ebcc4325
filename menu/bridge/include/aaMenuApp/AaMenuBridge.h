#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "aaMenuApp/AaMenuBridgeCallbackInterface.h"
#include "aaMenuApp/AaMenuSettingInfo.h"
#include "aaMenuApp/AaMenuSettingValue.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPresetsObserver.h"
#include "utils/Executor.h"
#include "utils/json/JsonContainer.h"

namespace PagoraIpc {
class VeskWrapper;
}

namespace aaMenuApp {

class PagoraSDKWrapper;

// The settings menu's bridge between the presets library, the JS screens and
// the reader: it opens the library for the reader's book, turns the presets
// model into JSON for the screens and for the reader, and tells each side
// only what it has not seen yet.
//
// Must be owned by a std::shared_ptr: a book open registers
// shared_from_this() as the library's presets observer.
//
// Not thread-safe: the host serialises every entry with its mutex, except
// getInitData and prepareForShutdown on the paths the host documents. Only
// the queue of values for the reader is shared with the bridge's worker
// thread, under pendingMutex. A failing library call throws a plain
// std::exception after its own log and reaches the caller.
//
// Values for the reader leave on the bridge's one worker thread, newest per
// setting, through onAaSettingChangedToJava; no entry waits for the reader.
class AaMenuBridge : public std::enable_shared_from_this<AaMenuBridge>,
                     public psdk::presets::ReadingPresetsObserver {
public:
    using SettingInfoMap =
        std::unordered_map<psdk::presets::AaSettingType, std::unique_ptr<AaMenuSettingInfo>>;
    using SettingOrder = std::vector<psdk::presets::AaSettingType>;

    // `callbackInterface` is not owned and must outlive the bridge. Shares
    // the descriptor registry and the menu order with any bridge alive;
    // the presets library stays closed until the first book open. Throws
    // utils::Exception when the host's application object does not exist.
    explicit AaMenuBridge(AaMenuBridgeCallbackInterface* callbackInterface);
    // Stops the worker first: a queued flush is dropped, a running one is
    // awaited. Never calls the host; each value still queued for the reader
    // is logged as dropped. Does not close the presets library
    // (prepareForShutdown does).
    ~AaMenuBridge() override;
    AaMenuBridge(const AaMenuBridge&) = delete;
    AaMenuBridge& operator=(const AaMenuBridge&) = delete;

    // Screen data by key: "active", "enable", "init", "presets", "fonts".
    // Any other key: an empty object, after a warning. "init", "presets"
    // and "fonts" are empty objects while the library is not open.
    utils::json::JsonContainer getData(std::string key);
    // Everything the screens start from for the open book. An empty object
    // while the library is not open.
    utils::json::JsonContainer getInitData();
    // JS key to the value the screens last saw, for each visible setting.
    utils::json::JsonContainer getUIActive() const;
    // JS key to the enablement the screens last saw.
    utils::json::JsonContainer getEnable() const;
    // {"list": [...]} of the library's presets; empty while it is closed.
    utils::json::JsonContainer getPresetsData() const;
    // {"list": [...]} of the font options; empty while it is closed.
    utils::json::JsonContainer getFontList() const;

    // A book open: opens the library on the first one, else applies a
    // changed user or book context; returns the values for the reader that
    // differ from those last reported (never the orientation), or null.
    // Throws on a bad document or a failed library call, leaving
    // `bookOpened` as it was; a first open that throws leaves the library
    // closed for the next open to retry. An open that throws after it
    // reached the library is finished by the next one, whatever its
    // document: observer registration, visible list and report.
    utils::json::JsonContainer onBookOpen(utils::json::JsonContainer document);
    // Clears `bookOpened` only.
    void onBookClosed();
    // Lets the worker send every value queued so far and stops it (values
    // queued later stay until the destructor drops them), then closes the
    // presets library. Safe when repeated or never opened; also called
    // without the host's mutex after a fatal signal.
    void prepareForShutdown();

    // Change flow. Every change is written into the active preset; the
    // preset's notification then tells the side that did not make it. A
    // failing library call throws; a write that throws leaves the cache of
    // the side that asked for it as it was.

    // A value chosen on the screens, in the setting's screen encoding (low
    // 32 bits of `settingType` name the setting). Throws std::out_of_range,
    // before any library call, for a setting the menu does not have; its
    // text names that setting.
    void changeSetting(long long settingType, long long value);
    // The reader's requests: written unless the reader already has the
    // value; the screens hear of it, the reader does not. An unknown
    // progress name is logged and ignored.
    void onJavaFontSizeChangeRequest(int fontSizeIndex);
    void onJavaGlossaEnableRequest(bool enable);
    void onJavaReadingProgressChangeRequest(std::string progress);
    // The renderer's justification permission as decimal text ("0": not
    // allowed). Throws std::invalid_argument or std::out_of_range for text
    // that is no int, before any library call.
    void onJustificationEnableStateChange(std::string state);
    // The user fonts changed: the library rescans them; with a book open the
    // font list goes into `batch` under "fonts", else the next book open
    // makes a full update. Does nothing while the library is closed.
    void updateSideloadableFontList(utils::json::JsonContainer& batch);
    // Takes the window manager's orientation ("orientation" of
    // "com.tamsel.winmgr") over into the preset when they differ. Throws
    // utils::Exception when the property cannot be read; reads nothing when
    // the orientation is not shown.
    void syncOrientationMode(PagoraIpc::VeskWrapper* bus);

    // Presets library notifications; called synchronously on the thread of
    // the library call that caused them. While no book is open a settings
    // notification only resets the descriptors' caches.
    void OnPresetsListChanged() override;
    void OnPresetInfoChanged(const std::vector<int>& presetIds) override;
    // Sends the screens what they have not seen and queues for the reader
    // what it has not got. When a setting fails half-way, what was collected
    // before it is still sent and queued, then the exception goes on.
    void OnAaSettingsChanged(const std::vector<psdk::presets::AaSettingType>& types) override;

    // Preset operations of the screens: one presets-manager call each (ids
    // reach it as their low 32 bits); a refusal is only logged, and what
    // changed reaches both sides through the notifications.
    void changePreset(int id);
    void updateExistingPreset(int id);
    void deletePreset(int id);
    void updatePresetName(long long id, std::string name);
    void changePresetVisibility(long long id, bool visible);
    // The id of the preset active after the save: the new one, or on a
    // refusal the one that stayed active.
    long long saveNewPreset(std::string name);

    // The reader's earlier settings ("SendSettingsOnOTA" params) converted
    // into the library's migration document and handed over; the library
    // then holds the document's presets in place of its store (opened with
    // fixed contexts when closed). False, with the presets untouched, for a
    // null or unreadable request; false after the hand-over failed. Never
    // throws a std::exception.
    bool migrateSettings(utils::json::JsonContainer settings);

    // Book-open contexts. Each reads the "context" object of the reader's
    // book-open document (a null container counts as an object without
    // members) and starts from the presets library's default record. A
    // member of a JSON type its reading cannot convert throws
    // utils::Exception. Reading a member that is missing adds it as null.
    // Stateless: any thread.

    // Format, content, language and flags of the book; never fails on a
    // missing member.
    static psdk::presets::BookContext createBookContextFromOpenBookParams(utils::json::JsonContainer& context);
    // Always an e-ink device; its dpi from "display_dpi" (default 300).
    static psdk::presets::DeviceContext createDeviceContextFromOpenBookParams(utils::json::JsonContainer& context);
    // Always user type 1; its id from "profile_ID", unchanged (default "").
    static psdk::presets::UserContext createUserContextFromOpenBookParams(utils::json::JsonContainer& context);
    // Throws utils::Exception when "display_width", "display_height" or
    // "orientation_type" is missing, or when the orientation is not
    // "default" or an orientation name in upper or lower case ("Failed to
    // open SDK with " and the context's JSON text, after an error log).
    static psdk::presets::ViewContext createViewContextFromOpenBookParams(utils::json::JsonContainer& context);

    // Sets config."context" to the book context as the screens read it.
    // Throws utils::Exception when `config` is not an object.
    static void buildBookContext(utils::json::JsonContainer& config, const psdk::presets::BookContext& book);
    // "fixed_format", "pdf", "periodical" or "reflowable", tested in that
    // order.
    static std::string getConsolidatedBookType(const psdk::presets::BookContext& book);

private:
    void buildSettingInfoMap();
    void buildSettingOrderArray();
    void buildGetDataHandlerMapping();

    // The rule book's visible settings in menu order, and the three flags.
    void updateSettingMetadata();
    // The values for the reader that differ from those last reported.
    utils::json::JsonContainer updateActiveSettingAndEnabledState();
    void getThemesTabData(utils::json::JsonContainer& config) const;
    void buildOtherTabs(utils::json::JsonContainer& config, utils::json::JsonContainer& tabs);
    // Applies the document's contexts; true when one changed or the bridge
    // had still to register as observer.
    bool updateSDKWithNewContext(utils::json::JsonContainer document);
    // Guarded "AddObserver" with the bridge; records that it is registered.
    void addPresetsObserver();
    // The holder holds the context manager, the rule book and the presets
    // manager: what every screen-data read needs.
    bool libraryOpen() const;

    // Queues the values; true when no flush is waiting for them, and the
    // caller must post one (postFlush).
    bool pushJavaPendingChanges(std::vector<std::unique_ptr<AaMenuSettingValue>>&& values);
    // Posts the worker's flush; when posting throws, the next queued value
    // posts again.
    void postFlush();
    // The queued values as the reader gets them: the newest per setting,
    // highest setting first; null when nothing is queued. Empties the queue.
    utils::json::JsonContainer flushAllJavaPendingChange();
    // The worker's task: flushes and sends; never throws.
    void flushToJava();
    // A reader request or the orientation take-over: records `value` as the
    // reader's before writing it, unless the reader already has it.
    void applyReaderValue(psdk::presets::AaSettingType type, long long value);
    void sendPresetsToUI(const char* operation, const char* skipText);

    std::shared_ptr<PagoraSDKWrapper> sdkWrapper;
    AaMenuBridgeCallbackInterface* callbackInterface;
    bool bookOpened = false;
    bool updatePending = false;
    // The presets manager holds the bridge as observer: registered once.
    bool observerAdded = false;
    // The last book open that reached the library also built the visible
    // list. While false the next open redoes the rebuild and the report,
    // even when its contexts are those already applied.
    bool openFinished = false;
    std::vector<std::unique_ptr<AaMenuSettingValue>> javaPendingChanges;
    // A flush is posted and has not yet taken the queue: values queued
    // meanwhile ride with it instead of posting (and waking the worker)
    // once each. Under pendingMutex.
    bool flushPosted = false;
    std::mutex pendingMutex;
    utils::Executor executor;
    SettingOrder visibleSettingOrder;
    bool presetsVisible = false;
    bool fontsVisible = false;
    bool orientationVisible = false;
    std::unordered_map<std::string, std::function<utils::json::JsonContainer()>> getDataHandlers;
    std::shared_ptr<SettingInfoMap> settingInfoMapping;
    std::shared_ptr<SettingOrder> settingOrder;

    // The registry and the order that some bridge currently holds, so that
    // all bridges of the process share one of each. Touched only while a
    // bridge is made.
    static std::weak_ptr<SettingInfoMap> g_settingInfoMapping;
    static std::weak_ptr<SettingOrder> g_settingOrder;
};

} // namespace aaMenuApp
