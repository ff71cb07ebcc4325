#include "reactNative/ReactNative.h"

#include "Runtime.h"

namespace reactNative {

ReactNative::ReactNative() = default;
ReactNative::~ReactNative() = default;

ReactNative* ReactNative::createInstance(
    std::vector<std::shared_ptr<nativeModule::NativeModuleInterface>>&& modules,
    std::vector<std::shared_ptr<nativeModule::uiManager::UIViewManagerInterface>>&& viewManagers,
    const std::string& polyfillsPath) {
    auto* instance = new ReactNative();
    try {
        instance->runtime_ = std::make_unique<detail::Runtime>(std::move(modules), std::move(viewManagers));
        instance->runtime_->setOwner(instance);
        instance->runtime_->start(polyfillsPath);
    } catch (...) {
        delete instance;
        throw;
    }
    return instance;
}

void ReactNative::loadApplication(const std::string& jsPath) { runtime_->loadApplication(jsPath); }

void ReactNative::startApplication(const std::string& appKey, const std::string& resPath) {
    runtime_->startApplication(appKey, resPath);
}

bool ReactNative::collectGarbage() { return runtime_->collectGarbage(); }

void ReactNative::deleteInstance() {
    // Refuses (throws) on the script thread before anything is freed.
    runtime_->stop();
    delete this;
}

}  // namespace reactNative
