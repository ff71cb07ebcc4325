#include "aaMenuApp/AaMenuDataProvider.h"

#include <exception>
#include <utility>

#include "DataProviderSupport.h"
#include "PagoraIpc/IpcConnection.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/Glyphora.h"

namespace aaMenuApp {

using utils::json::JsonContainer;
using State = aaMenuAppEnum::LifecycleState;
using Stage = aaMenuAppEnum::LifecycleStateTransitionStage;
using Event = aaMenuAppEnum::LifecycleEvent;

namespace dataprovider {

const char* const kTag = "AaMenuDataProvider";

namespace {
constexpr int kInfoLevel = 2;
constexpr int kErrorLevel = 10;

// The tag as the logger takes it, made once: every request logs a few lines.
const std::string& tagText() {
    static const std::string* tag = new std::string(kTag);
    return *tag;
}
}  // namespace

void logInfo(const std::string& message, int line) {
    PagoraUtils::Logger::logInfo(message, tagText(), line, kInfoLevel);
}

void logError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, tagText(), line, kErrorLevel);
}

bool holdsContent(JsonContainer& data) {
    switch (data.getType()) {
        case JsonContainer::NULLT:
            return false;
        case JsonContainer::ARRAY:
        case JsonContainer::OBJECT:
        case JsonContainer::STRING:
            return data.size() != 0;
        default:
            return true;
    }
}

}  // namespace dataprovider

using dataprovider::holdsContent;
using dataprovider::logError;
using dataprovider::kTag;

namespace {

// The abnormal-termination handler's close step: runs in signal context, so
// it only looks the module up and lets it close the presets library.
void closeOnAbnormalSignal(Glyphora& application) {
    if (AaMenuDataProvider* module = application.getDataProvider()) {
        module->prepareForShutdown();
    }
}

}  // namespace

std::atomic<unsigned long long> AaMenuDataProvider::g_globalMsgId{0};

AaMenuDataProvider::AaMenuDataProvider() : AaMenuDataProvider(Wiring{Glyphora::getApplication(), true}) {}

AaMenuDataProvider::AaMenuDataProvider(const Wiring& wiring) : application(wiring.application) {
    bridge = std::make_shared<AaMenuBridge>(static_cast<AaMenuBridgeCallbackInterface*>(this));
    if (application != nullptr) {
        registerLifecycleHooks();
        Glyphora::setAbnormalCloseStep(closeOnAbnormalSignal);
    }
    if (wiring.connect) {
        initIpcConnection();
    } else {
        registerRequestHandlers();
    }
}

AaMenuDataProvider::~AaMenuDataProvider() {
    // The connection outlives the module (one per port and process): a
    // request arriving later must not reach a module that is gone.
    if (ipcConnection) {
        for (const auto& entry : requestHandlers) {
            try {
                ipcConnection->deregisterEvent(entry.first);
            } catch (...) {
            }
        }
    }
}

std::string AaMenuDataProvider::getName() { return MODULE_NAME; }

void AaMenuDataProvider::aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "aggregateMethods");
    aggregator.addReactNativeMethod("changeSetting", &AaMenuDataProvider::changeSetting);
    aggregator.addReactNativeMethod("changePreset", &AaMenuDataProvider::changePreset);
    aggregator.addReactNativeMethod("saveNewPreset", &AaMenuDataProvider::saveNewPreset);
    aggregator.addReactNativeMethod("updateExistingPreset", &AaMenuDataProvider::updateExistingPreset);
    aggregator.addReactNativeMethod("updatePresetName", &AaMenuDataProvider::updatePresetName);
    aggregator.addReactNativeMethod("deletePreset", &AaMenuDataProvider::deletePreset);
    aggregator.addReactNativeMethod("changePresetVisibility", &AaMenuDataProvider::changePresetVisibility);
    aggregator.addReactNativeMethod("getData", &AaMenuDataProvider::getData);
    aggregator.addReactNativeMethod("switchToBackground", &AaMenuDataProvider::switchToBackground);
}

void AaMenuDataProvider::aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator&) {}

AaMenuDataProvider::BatchUpdateHelper::BatchUpdateHelper(AaMenuDataProvider* owner) : module(owner) {
    module->batching = true;
    module->pendingUIData = JsonContainer::createJsonObject();
}

AaMenuDataProvider::BatchUpdateHelper::~BatchUpdateHelper() {
    try {
        if (module->pendingUIData.size() != 0) {
            // A copy goes out: the collected object stays as it is until the
            // next batch replaces it.
            module->sendJSEvent("onDataChanged", JsonContainer(module->pendingUIData));
        }
    } catch (const std::exception& e) {
        try {
            logError(std::string("Failed to send onDataChanged: ") + e.what(), __LINE__);
        } catch (...) {
        }
    } catch (...) {
    }
    module->batching = false;
}

void AaMenuDataProvider::onDataChangedToUI(const char* key, JsonContainer&& data) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "onDataChangedToUI");
    if (key == nullptr || !holdsContent(data)) {
        return;
    }
    if (batching) {
        pendingUIData.insert(std::string(key), std::move(data));
        return;
    }
    JsonContainer body = JsonContainer::createJsonObject();
    body.insert(std::string(key), std::move(data));
    sendJSEvent("onDataChanged", std::move(body));
}

void AaMenuDataProvider::onAaSettingChangedToJava(JsonContainer&& data) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "onAaSettingChangedToJava");
    // Called from the bridge's worker thread, which must not see a failure.
    try {
        sendJavaEvent("OnAaSettingChanged", "params", std::move(data));
    } catch (const std::exception& e) {
        try {
            logError(std::string("Failed to send OnAaSettingChanged: ") + e.what(), __LINE__);
        } catch (...) {
        }
    } catch (...) {
    }
}

void AaMenuDataProvider::changeSetting(long long settingType, long long value) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->changeSetting(settingType, value);
}

void AaMenuDataProvider::changePreset(long long id) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->changePreset(static_cast<int>(id));
}

void AaMenuDataProvider::saveNewPreset(std::string name) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->saveNewPreset(std::move(name));
}

void AaMenuDataProvider::updateExistingPreset(long long id) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->updateExistingPreset(static_cast<int>(id));
}

void AaMenuDataProvider::updatePresetName(long long id, std::string name) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->updatePresetName(id, std::move(name));
}

void AaMenuDataProvider::deletePreset(long long id) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->deletePreset(static_cast<int>(id));
}

void AaMenuDataProvider::changePresetVisibility(long long id, bool visible) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    bridge->changePresetVisibility(id, visible);
}

JsonContainer AaMenuDataProvider::getData(std::string key) {
    std::lock_guard<std::mutex> lock(dataMutex);
    return bridge->getData(std::move(key));
}

void AaMenuDataProvider::switchToBackground() {
    if (application != nullptr) {
        application->emitLifecycleEvent(Event::CLOSE_AA_MENU);
    }
}

void AaMenuDataProvider::prepareForShutdown() { bridge->prepareForShutdown(); }

void AaMenuDataProvider::registerLifecycleHooks() {
    application->registerStateTransitionHandler(
        State::INIT, Stage::STATE_LEAVING, [this](State) { return onLeavingInit(); }, false);
    application->registerStateTransitionHandler(
        State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
        [this](State previous) { return onEnteringBackground(previous); }, false);
    application->registerStateTransitionHandler(
        State::AA_MENU_BACKGROUND, Stage::STATE_LEAVING, [this](State next) { return onLeavingBackground(next); },
        false);
    // At the front: the library closes before the default handler quits the
    // main loop.
    application->registerStateTransitionHandler(
        State::SHUTDOWN, Stage::STATE_ENTERING, [this](State) { return onEnteringShutdown(); }, true);
    application->registerStateTransitionHandler(
        State::AA_MENU_FOREGROUND, Stage::STATE_ENTERING, [this](State) { return onShowUI(true); }, false);
    application->registerStateTransitionHandler(
        State::AA_MENU_FOREGROUND, Stage::STATE_LEAVING, [this](State) { return onShowUI(false); }, false);
}

bool AaMenuDataProvider::onLeavingInit() {
    try {
        JsonContainer settings = initSDK();
        if (holdsContent(settings)) {
            onAaSettingChangedToJava(std::move(settings));
        }
    } catch (const std::exception& e) {
        // initSDK has logged why; the menu runs on with the library closed
        // until the reader's next book open.
        logError(std::string("Presets library not opened at start-up: ") + e.what(), __LINE__);
    }
    return false;
}

bool AaMenuDataProvider::onEnteringBackground(State previous) {
    if (previous != State::IDLE) {
        return false;
    }
    JsonContainer initData;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        try {
            initData = bridge->getInitData();
        } catch (const std::exception& e) {
            logError(std::string("getInitData failed: ") + e.what(), __LINE__);
            initData = JsonContainer::createJsonObject();
        }
    }
    JsonContainer body = JsonContainer::createJsonObject();
    body.insert("AppAaMenu", true);
    body.insert("AaMenuInitData", std::move(initData));
    sendJSEvent("onAppStateChanged", std::move(body));
    handleSyncOrientationAtBookOpen();
    return false;
}

bool AaMenuDataProvider::onLeavingBackground(State next) {
    if (next == State::IDLE) {
        JsonContainer body = JsonContainer::createJsonObject();
        body.insert("AppAaMenu", false);
        sendJSEvent("onAppStateChanged", std::move(body));
    }
    return false;
}

bool AaMenuDataProvider::onEnteringShutdown() {
    std::lock_guard<std::mutex> lock(dataMutex);
    try {
        bridge->prepareForShutdown();
    } catch (const std::exception& e) {
        logError(std::string("prepareForShutdown failed: ") + e.what(), __LINE__);
    }
    return false;
}

bool AaMenuDataProvider::onShowUI(bool shown) {
    JsonContainer body = JsonContainer::createJsonObject();
    body.insert("showUI", shown);
    sendJSEvent("onLifecycleStateChanged", std::move(body));
    return false;
}

}  // namespace aaMenuApp
