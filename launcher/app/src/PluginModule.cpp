#include "wppUIApplication/PluginModule.h"

#include <dlfcn.h>

#include <utility>

#include "PagoraUtils/Logger.h"

namespace wppUIApplication {

namespace {

const char* const kTag = "PluginModule";
constexpr int kErrorLevel = 10;
constexpr int kInfoLevel = 2;

template <typename Entry>
Entry lookUp(void* handle, const char* name) {
    return reinterpret_cast<Entry>(dlsym(handle, name));
}

void missing(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, kErrorLevel);
}

}  // namespace

PluginModule::PluginModule(const char* path) : path_(path != nullptr ? path : "") {
    // An empty name would make dlopen hand back the program itself.
    if (!path_.empty()) {
        handle_ = dlopen(path_.c_str(), RTLD_LAZY);
    }
    if (handle_ != nullptr) {
        init_ = lookUp<InitModuleEntry>(handle_, "initModule");
        registerModules_ = lookUp<RegisterModulesEntry>(handle_, "registerModules");
        registerReactNative_ = lookUp<RegisterReactNativeEntry>(handle_, "registerReactNative");
        onLoadJavascript_ = lookUp<OnLoadJavascriptEntry>(handle_, "onLoadJavascript");
        onRunJavascript_ = lookUp<OnRunJavascriptEntry>(handle_, "onRunJavascript");
    }
}

PluginModule::~PluginModule() {
    close();
}

PluginModule::PluginModule(PluginModule&& other) noexcept {
    takeFrom(other);
}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
    if (this != &other) {
        close();
        takeFrom(other);
    }
    return *this;
}

void PluginModule::takeFrom(PluginModule& other) {
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    init_ = std::exchange(other.init_, nullptr);
    registerModules_ = std::exchange(other.registerModules_, nullptr);
    registerReactNative_ = std::exchange(other.registerReactNative_, nullptr);
    onLoadJavascript_ = std::exchange(other.onLoadJavascript_, nullptr);
    onRunJavascript_ = std::exchange(other.onRunJavascript_, nullptr);
}

void PluginModule::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    init_ = nullptr;
    registerModules_ = nullptr;
    registerReactNative_ = nullptr;
    onLoadJavascript_ = nullptr;
    onRunJavascript_ = nullptr;
}

void PluginModule::initModule() {
    if (init_ == nullptr) {
        missing("Invalid init function pointer for module: " + path_, __LINE__);
        return;
    }
    init_();
}

void PluginModule::registerModules(NativeModuleList& modules, ViewManagerList& viewManagers) {
    if (registerModules_ == nullptr) {
        missing("Invalid register native modules function pointer for module: " + path_, __LINE__);
        return;
    }
    registerModules_(modules, viewManagers);
}

void PluginModule::registerReactNative(reactNative::ReactNative* instance) {
    if (registerReactNative_ == nullptr) {
        PagoraUtils::Logger::logInfo("Invalid register ReactNative function pointer for module: " + path_, kTag,
                                     __LINE__, kInfoLevel);
        return;
    }
    registerReactNative_(instance);
}

void PluginModule::onLoadJavascript() {
    if (onLoadJavascript_ == nullptr) {
        missing("Invalid onLoadJavascript function pointer for module: " + path_, __LINE__);
        return;
    }
    onLoadJavascript_();
}

void PluginModule::onRunJavascript() {
    if (onRunJavascript_ == nullptr) {
        missing("Invalid m_onRunJavascript function pointer for module: " + path_, __LINE__);
        return;
    }
    onRunJavascript_();
}

}  // namespace wppUIApplication
