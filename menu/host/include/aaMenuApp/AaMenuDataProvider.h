#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "PagoraIpc/IpcMessage.h"
#include "aaMenuApp/AaMenuBridgeCallbackInterface.h"
#include "aaMenuApp/aaMenuAppEnum.h"
#include "reactNative/nativeModule/NativeModule.h"
#include "utils/json/JsonContainer.h"

namespace PagoraIpc {
class IpcConnection;
class IpcServer;
class VeskWrapper;
}  // namespace PagoraIpc

namespace aaMenuApp {

class AaMenuBridge;
class Glyphora;

// The JS module "AaMenuDataProvider" and the menu's endpoint towards the
// book reader, one object. It owns the settings bridge and lets one caller
// at a time into it (the module mutex), turns the bridge's notices into JS
// events, follows the application's lifecycle, answers the reader's JSON-RPC
// requests on the messaging port and sends it the changed settings.
//
// The application makes one and keeps it until the process ends: the
// lifecycle hooks, the request handlers and the device-bus bindings hold a
// plain pointer to it. Destroying it removes its request handlers from the
// reader connection only.
//
// Threads: JS methods on the host's calling thread; request handlers and
// lifecycle hooks on the GTK main thread; onAaSettingChangedToJava on the
// bridge's worker thread; the bus events on the bus client's thread. The
// mutex is not recursive: nothing that holds it may enter the module again.
class AaMenuDataProvider : public reactNative::nativeModule::NativeModule, public AaMenuBridgeCallbackInterface {
public:
    static constexpr const char* MODULE_NAME = "AaMenuDataProvider";
    // The menu's messaging port and the reader's.
    static constexpr int MENU_PORT = 12608;
    static constexpr int READER_PORT = 12606;

    // What the module ties itself to. The program uses the defaults through
    // the constructor without arguments; tests and the fuzz target choose.
    struct Wiring {
        // Lifecycle hooks are registered with it and the requests queue
        // lifecycle events on it. None: no hooks, no events, and
        // "OpenAaDialog" never sees IDLE.
        Glyphora* application = nullptr;
        // The messaging server of MENU_PORT on the default main loop, its
        // connection to READER_PORT and the default device-bus wrapper.
        // false: requests reach the module only through
        // handleIncomingRequest and outgoing requests are dropped.
        bool connect = true;
    };

    // Wired to the application object and the real ports. Throws what
    // Glyphora::getApplication, the bridge or the device bus throws (the
    // bus's default source must be set).
    AaMenuDataProvider();
    explicit AaMenuDataProvider(const Wiring& wiring);
    ~AaMenuDataProvider() override;
    AaMenuDataProvider(const AaMenuDataProvider&) = delete;
    AaMenuDataProvider& operator=(const AaMenuDataProvider&) = delete;

    // "AaMenuDataProvider".
    std::string getName() override;
    // Publishes the nine JS methods below, in their order.
    void aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) override;
    // No constants.
    void aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator& aggregator) override;

    // The bridge's notice; its caller holds the module mutex. Data that is
    // null or empty is dropped; inside a JS call it is kept for the call's
    // one "onDataChanged" (a later notice of the same key wins), outside one
    // it goes out at once.
    void onDataChangedToUI(const char* key, utils::json::JsonContainer&& data) override;
    // Sends `data` to the reader as "OnAaSettingChanged". Takes no lock and
    // never throws: a failed send is logged and dropped.
    void onAaSettingChangedToJava(utils::json::JsonContainer&& data) override;

    // JS methods. Each one that changes something sends at most one
    // "onDataChanged" with what the bridge reported, also when the bridge
    // then throws; the bridge's exception goes on to the host, which hands
    // it to the script as an error. Preset ids are cut to 32 bits where the
    // bridge takes an int.
    void changeSetting(long long settingType, long long value);
    void changePreset(long long id);
    void saveNewPreset(std::string name);
    void updateExistingPreset(long long id);
    void updatePresetName(long long id, std::string name);
    void deletePreset(long long id);
    void changePresetVisibility(long long id, bool visible);
    // The bridge's data of `key`; an empty object for a key it does not know.
    utils::json::JsonContainer getData(std::string key);
    // Queues CLOSE_AA_MENU; no lock.
    void switchToBackground();

    // Closes the presets library without taking the module mutex: the
    // abnormal-termination path runs it in signal context.
    void prepareForShutdown();

    // The reader's book-open document "/var/local/wpp/getBookOpenParams.json"
    // under the device root, parsed; null when the file cannot be opened.
    // The parsed document is kept while the file's device, inode, size and
    // modification time stay the same; each call returns a copy of its own.
    // Throws utils::Exception for text that is not JSON. Any thread.
    static utils::json::JsonContainer readContextFromCache();
    // Opens the presets library from the book-open document, or passes it
    // changed contexts; returns the settings for the reader, or null when the
    // document is missing or empty or nothing changed. A document that does
    // not parse or that the bridge refuses is logged ("FATAL: failed to init
    // sdk with json string:") and throws std::exception. Takes the module
    // mutex.
    utils::json::JsonContainer initSDK();

    // Device-bus events; each takes the module mutex and logs what the
    // bridge refuses.
    void handleJustificationEnableStateChange(std::string value);
    void handleSideloadableFontListChange(std::string value);
    // Aligns the active preset with the window manager's orientation; a
    // failing read is logged and skipped. Takes the module mutex.
    void handleSyncOrientationAtBookOpen();

    // Runs the envelope and handler of the request `name` on `message` as the
    // messaging server does, and returns the reply message. Throws
    // std::out_of_range for a name the module does not handle. Main thread.
    std::unique_ptr<PagoraIpc::IpcMessage> handleIncomingRequest(const std::string& name,
                                                                 PagoraIpc::IpcMessage* message);

    // The id of the next outgoing request; starts at 0 with the process.
    static std::atomic<unsigned long long> g_globalMsgId;

private:
    using RequestHandler =
        std::function<utils::json::JsonContainer(utils::json::JsonContainer, utils::json::JsonContainer)>;
    using MessageHandler = std::function<std::unique_ptr<PagoraIpc::IpcMessage>(PagoraIpc::IpcMessage*)>;

    // Opens a batch of "onDataChanged" members for one call; its end sends
    // them as one event when there are any. Constructed and destroyed under
    // the module mutex; never throws.
    class BatchUpdateHelper {
    public:
        explicit BatchUpdateHelper(AaMenuDataProvider* module);
        ~BatchUpdateHelper();
        BatchUpdateHelper(const BatchUpdateHelper&) = delete;
        BatchUpdateHelper& operator=(const BatchUpdateHelper&) = delete;

    private:
        AaMenuDataProvider* module;
    };

    void registerLifecycleHooks();
    void initIpcConnection();
    // The seven requests, in their order; on the reader connection when
    // there is one.
    void registerRequestHandlers();
    template <typename Handler>
    void regEventHandler(const std::string& name, Handler handler);
    void regEventHandlerImpl(std::string name, RequestHandler handler);
    std::unique_ptr<PagoraIpc::IpcMessage> runEnvelope(const std::string& name, const RequestHandler& handler,
                                                       PagoraIpc::IpcMessage* message);
    static utils::json::JsonContainer returnError(utils::json::JsonContainer reply, std::string message, int code);
    void sendJavaEvent(std::string name, const char* key, utils::json::JsonContainer value);

    utils::json::JsonContainer handleOpenBookRequest(utils::json::JsonContainer request,
                                                     utils::json::JsonContainer reply);
    utils::json::JsonContainer handleOpenAaMenuRequest(utils::json::JsonContainer request,
                                                       utils::json::JsonContainer reply);
    utils::json::JsonContainer handleSettingsMigrationRequest(utils::json::JsonContainer request,
                                                              utils::json::JsonContainer reply);
    utils::json::JsonContainer handleFontSizeChangeRequest(utils::json::JsonContainer request,
                                                           utils::json::JsonContainer reply);
    utils::json::JsonContainer handleGlossaEnableRequest(utils::json::JsonContainer request,
                                                         utils::json::JsonContainer reply);
    utils::json::JsonContainer handleReadingProgressChangeRequest(utils::json::JsonContainer request,
                                                                  utils::json::JsonContainer reply);
    utils::json::JsonContainer handleCloseBookNotify(utils::json::JsonContainer request,
                                                     utils::json::JsonContainer reply);

    // Lifecycle hooks; each answers false so that the rest of its list runs.
    bool onLeavingInit();
    bool onEnteringBackground(aaMenuAppEnum::LifecycleState previous);
    bool onLeavingBackground(aaMenuAppEnum::LifecycleState next);
    bool onEnteringShutdown();
    bool onShowUI(bool shown);

    std::shared_ptr<PagoraIpc::IpcServer> ipcServer;
    std::shared_ptr<PagoraIpc::IpcConnection> ipcConnection;
    std::shared_ptr<PagoraIpc::VeskWrapper> veskWrapper;
    Glyphora* application;
    utils::json::JsonContainer pendingUIData;
    bool batching = false;
    std::mutex dataMutex;
    std::shared_ptr<AaMenuBridge> bridge;
    // The envelopes by request name, as registered on the reader connection.
    std::unordered_map<std::string, MessageHandler> requestHandlers;
};

}  // namespace aaMenuApp
