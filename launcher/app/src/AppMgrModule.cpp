#include "wppUIApplication/AppMgrModule.h"

#include <glib.h>

#include <exception>
#include <utility>

#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace wppUIApplication {

namespace {

const char* const kModuleName = "LaunchControl";
const char* const kAppManager = "com.tamsel.appmgrd";
const char* const kTag = "AppMgrModule";
constexpr int kErrorLevel = 10;
constexpr int kInfoLevel = 2;

void logError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, kErrorLevel);
}

}  // namespace

AppMgrModule::AppMgrModule() {
    registerAppLifCycleOperations();
}

AppMgrModule::~AppMgrModule() {
    std::set<unsigned int> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(pendingUnloads_);
        // A barrier still waiting is released with a broken promise.
        loadPromise_.reset();
    }
    for (unsigned int id : pending) {
        g_source_remove(id);
    }
    wrapper_.reset();
}

void AppMgrModule::registerAppLifCycleOperations() {
    wrapper_ = PagoraIpc::VeskWrapper::getDefaultInstance();
    wrapper_->registerSetProperty("load", this, &AppMgrModule::startLoad);
    wrapper_->registerSetProperty("go", this, &AppMgrModule::startGo);
    wrapper_->registerSetProperty("pause", this, &AppMgrModule::startPause);
    wrapper_->registerSetProperty("unload", this, &AppMgrModule::startUnload);
}

std::string AppMgrModule::getName() {
    return kModuleName;
}

void AppMgrModule::aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) {
    aggregator.addReactNativeMethod("reportLoadResult", &AppMgrModule::reportLoadResult);
    aggregator.addReactNativeMethod("reportGoResult", &AppMgrModule::reportGoResult);
    aggregator.addReactNativeMethod("reportPauseResult", &AppMgrModule::reportPauseResult);
}

void AppMgrModule::aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator& aggregator) {
    utils::json::JsonContainer status = utils::json::JsonContainer::createJsonObject();
    status.insert("noError", 0);
    status.insert("nonFatalError", 0x40000000);
    status.insert("noAlertError", 0x20000000);
    status.insert("preDefError", 0x10000000);
    aggregator.addConstant("LifeCycleOperationStatus", std::move(status));
}

bool AppMgrModule::loadBarrier() {
    std::future<void> loaded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (loadAbandoned_) {
            return false;
        }
        loadPromise_ = std::make_unique<std::promise<void>>();
        loaded = loadPromise_->get_future();
        // A "load" that came before the barrier was the app manager's order
        // all the same: waiting for another would wait for good.
        loadOrdered_ = loadKept_;
        barrierWaiting_ = !loadKept_;
        loadKept_ = false;
        if (loadOrdered_) {
            loadPromise_->set_value();
        }
    }
    reportAppReady();
    loaded.get();
    std::lock_guard<std::mutex> lock(mutex_);
    return !loadAbandoned_;
}

bool AppMgrModule::abandonLoad() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loadOrdered_ || loadAbandoned_) {
        return loadAbandoned_;
    }
    loadAbandoned_ = true;
    loadKept_ = false;
    if (barrierWaiting_) {
        barrierWaiting_ = false;
        loadPromise_->set_value();
    }
    return true;
}

bool AppMgrModule::goBarrier() {
    return true;
}

void AppMgrModule::reportLoadResult(int status) {
    reportStatus(OperationResult::load, status);
}

void AppMgrModule::reportGoResult(int status) {
    reportStatus(OperationResult::go, status);
}

void AppMgrModule::reportPauseResult(int status) {
    reportStatus(OperationResult::pause, status);
}

void AppMgrModule::reportAppReady() {
    reportOperationResult(OperationResult::run, "0:" + PagoraIpc::VeskWrapper::getDefaultSource());
}

void AppMgrModule::reportStatus(OperationResult result, int status) {
    reportOperationResult(result, getAppId() + ":" + std::to_string(status));
}

void AppMgrModule::startLoad(std::string value) {
    std::lock_guard<std::mutex> lock(mutex_);
    appId_ = extractAppId(value);
    if (loadAbandoned_) {
        PagoraUtils::Logger::logWarn("load " + value + " arrived after the load was given up", kTag, __LINE__,
                                     kInfoLevel);
        return;
    }
    if (!barrierWaiting_) {
        // Kept for the next barrier, which then returns at once; a promise
        // can be fulfilled only once, and none may be there yet.
        loadKept_ = true;
        PagoraUtils::Logger::logInfo("load " + value + " arrived with no load barrier waiting: kept for the next",
                                     kTag, __LINE__, kInfoLevel);
        return;
    }
    barrierWaiting_ = false;
    loadOrdered_ = true;
    loadPromise_->set_value();
}

void AppMgrModule::startGo(std::string /*value*/) {
    sendJSEvent("onAppMgrGoSignal", utils::json::JsonContainer::createJsonObject());
}

void AppMgrModule::startPause(std::string /*value*/) {
    sendJSEvent("onAppMgrPauseSignal", utils::json::JsonContainer::createJsonObject());
}

void AppMgrModule::startUnload(std::string /*value*/) {
    // The lock spans the addition so that the callback, which takes it too,
    // never looks for its id before it has been recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    pendingUnloads_.insert(g_idle_add(&AppMgrModule::onUnloadIdle, this));
}

int AppMgrModule::onUnloadIdle(void* data) {
    auto* module = static_cast<AppMgrModule*>(data);
    {
        std::lock_guard<std::mutex> lock(module->mutex_);
        module->pendingUnloads_.erase(g_source_get_id(g_main_current_source()));
    }
    module->answerUnload();
    return G_SOURCE_REMOVE;
}

void AppMgrModule::answerUnload() {
    // Nothing on the main loop would handle an error from here.
    try {
        reportOperationResult(OperationResult::unload, getAppId() + ":0");
    } catch (const std::exception& e) {
        logError(std::string("Failed to answer unload: ") + e.what(), __LINE__);
    } catch (...) {
        logError("Failed to answer unload: unknown error", __LINE__);
    }
}

std::string AppMgrModule::extractAppId(std::string value) {
    return value.substr(0, value.find(':'));
}

std::string AppMgrModule::getAppId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return appId_;
}

std::string AppMgrModule::LifeCycleOperationToString(LifeCycleOperation operation) {
    switch (operation) {
        case LifeCycleOperation::load:
            return "load";
        case LifeCycleOperation::go:
            return "go";
        case LifeCycleOperation::pause:
            return "pause";
        case LifeCycleOperation::unload:
            return "unload";
    }
    return "";
}

std::string AppMgrModule::OperationResultToString(OperationResult result) {
    switch (result) {
        case OperationResult::run:
            return "runresult";
        case OperationResult::load:
            return "loadresult";
        case OperationResult::go:
            return "goresult";
        case OperationResult::pause:
            return "pauseresult";
        case OperationResult::unload:
            return "unloadresult";
    }
    return "";
}

void AppMgrModule::reportOperationResult(OperationResult result, std::string value) {
    const std::string property = OperationResultToString(result);
    if (property.empty()) {
        throw utils::Exception("Unknown operation result " + std::to_string(static_cast<int>(result)));
    }
    wrapper_->setProperty<std::string>(kAppManager, property, value);
}

}  // namespace wppUIApplication
