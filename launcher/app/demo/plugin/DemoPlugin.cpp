// A native plug-in of the demo application: offers one JS module with a
// constant and a method, and logs each step the launcher takes with it.
#include <memory>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "reactNative/nativeModule/NativeModule.h"
#include "reactNative/nativeModule/uiManager/UIViewManagerInterface.h"
#include "utils/json/JsonContainer.h"

#ifndef DEMO_PLUGIN_MODULE
#define DEMO_PLUGIN_MODULE "DemoPlugin"
#endif

#define DEMO_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* const kTag = "DemoPlugin";
constexpr int kInfoLevel = 2;

void note(const std::string& step) {
    PagoraUtils::Logger::logInfo(std::string(DEMO_PLUGIN_MODULE) + " " + step, kTag, 0, kInfoLevel);
}

// Runs when the launcher loads the library, and when it closes it.
struct LoadNote {
    LoadNote() { note("loaded"); }
    ~LoadNote() { note("unloaded"); }
} loadNote;

class DemoModule : public reactNative::nativeModule::NativeModule {
public:
    // The module's code lives in the library: the JS host must let it go
    // before the launcher closes the library.
    ~DemoModule() override { note("module released"); }

    std::string getName() override { return DEMO_PLUGIN_MODULE; }

    void aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) override {
        aggregator.addReactNativeMethod("greet", &DemoModule::greet);
    }

    void aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator& aggregator) override {
        aggregator.addConstant("pluginName", utils::json::JsonContainer::createJsonValue<std::string>(
                                                 DEMO_PLUGIN_MODULE));
    }

    utils::json::JsonContainer greet(std::string who) {
        return utils::json::JsonContainer::createJsonValue<std::string>("hello " + who + " from " +
                                                                        DEMO_PLUGIN_MODULE);
    }
};

}  // namespace

DEMO_PLUGIN_EXPORT void initModule() {
    note("initModule");
}

DEMO_PLUGIN_EXPORT void registerModules(
    std::vector<std::shared_ptr<reactNative::nativeModule::NativeModuleInterface>>& modules,
    std::vector<std::shared_ptr<reactNative::nativeModule::uiManager::UIViewManagerInterface>>& /*viewManagers*/) {
    note("registerModules");
    modules.push_back(std::make_shared<DemoModule>());
}
