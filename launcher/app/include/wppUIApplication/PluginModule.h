#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reactNative/ReactNative.h"
#include "reactNative/nativeModule/NativeModuleInterface.h"
#include "reactNative/nativeModule/uiManager/UIViewManagerInterface.h"

namespace wppUIApplication {

using NativeModuleList = std::vector<std::shared_ptr<reactNative::nativeModule::NativeModuleInterface>>;
using ViewManagerList = std::vector<std::shared_ptr<reactNative::nativeModule::uiManager::UIViewManagerInterface>>;

// Entry points a native plug-in library exports under these plain names.
using InitModuleEntry = void (*)();
using RegisterModulesEntry = void (*)(NativeModuleList& modules, ViewManagerList& viewManagers);
using RegisterReactNativeEntry = void (*)(reactNative::ReactNative* instance);
using OnLoadJavascriptEntry = void (*)();
using OnRunJavascriptEntry = void (*)();

// The launcher's handle on one native plug-in library. The library stays
// loaded for as long as the object lives, because the modules it hands out
// live in it; the object is therefore moved, never copied, and a moved-from
// object closes nothing. A library or entry point that cannot be found only
// shows when the missing entry point is called: the call logs and returns.
class PluginModule {
public:
    explicit PluginModule(const char* path);
    virtual ~PluginModule();

    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    PluginModule(PluginModule&& other) noexcept;
    PluginModule& operator=(PluginModule&& other) noexcept;

    void initModule();
    void registerModules(NativeModuleList& modules, ViewManagerList& viewManagers);
    void registerReactNative(reactNative::ReactNative* instance);
    void onLoadJavascript();
    void onRunJavascript();

private:
    void close();
    void takeFrom(PluginModule& other);

    std::string path_;
    void* handle_ = nullptr;
    InitModuleEntry init_ = nullptr;
    RegisterModulesEntry registerModules_ = nullptr;
    RegisterReactNativeEntry registerReactNative_ = nullptr;
    OnLoadJavascriptEntry onLoadJavascript_ = nullptr;
    OnRunJavascriptEntry onRunJavascript_ = nullptr;
};

}  // namespace wppUIApplication
