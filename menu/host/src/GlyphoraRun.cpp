#include <gtk/gtk.h>
#include <sys/time.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "IdleMemory.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/Glyphora.h"
#include "aaMenuApp/PagoraMetricsEmitter.h"
#include "reactNative/ReactNative.h"
#include "utils/Exception.h"
#include "wppLauncherUtils/ConfigParser.h"

namespace aaMenuApp {

namespace {

const char* const kAppKey = "ReactNativeFrontEnd";

}  // namespace

void printTimeStamp(const char* text) {
    struct timeval now = {};
    gettimeofday(&now, nullptr);
    std::printf("%d.%06d: %s\n", static_cast<int>(now.tv_sec), static_cast<int>(now.tv_usec), text);
    std::fflush(stdout);
}

void Glyphora::run() {
    if (!debugConfig) {
        throw utils::Exception("Command Line option must be registered before run");
    }
    const wppLauncherUtils::ConfigParser* config = debugConfig->getConfigParser();
    if (config == nullptr) {
        throw utils::Exception("Command Line option must be registered before run");
    }

    setDataProvider(std::make_shared<AaMenuDataProvider>());
    metricsEmitter = std::make_shared<PagoraMetricsEmitter>();

    std::vector<std::shared_ptr<reactNative::nativeModule::NativeModuleInterface>> modules;
    modules.push_back(dataProvider);
    modules.push_back(metricsEmitter);
    std::vector<std::shared_ptr<reactNative::nativeModule::uiManager::UIViewManagerInterface>> viewManagers;

    printTimeStamp("Native: Start");
    reactNativeInstance =
        reactNative::ReactNative::createInstance(std::move(modules), std::move(viewManagers), config->polyfillsPath);
    printTimeStamp("Native: End");

    // A bundle that cannot be read or run, or that registers no application
    // under the key, ends the start-up. The script thread goes first: it
    // would otherwise outlive the objects it calls into.
    try {
        printTimeStamp("JS: Start");
        reactNativeInstance->loadApplication(config->javascriptPath);
        printTimeStamp("JS: End");

        printTimeStamp("reacNativeApp: Start");
        reactNativeInstance->startApplication(kAppKey, config->resPath);
        printTimeStamp("reacNativeApp: End");
    } catch (...) {
        destroy();
        throw;
    }

    // In front of the watchdog, so that it weighs what the menu keeps
    // while it waits for the next book.
    idlememory::releaseOnEnteringIdle(*this, [this] {
        // The script heap is collected on its own thread meanwhile; what
        // it frees counts at the next return to IDLE.
        if (reactNativeInstance != nullptr) {
            reactNativeInstance->collectGarbage();
        }
    });
    emitLifecycleEvent(LifecycleEvent::INIT_FINISHED);
    gtk_main();
}

void Glyphora::destroy() {
    reactNative::ReactNative* instance = reactNativeInstance;
    reactNativeInstance = nullptr;
    if (instance != nullptr) {
        instance->deleteInstance();
    }
}

}  // namespace aaMenuApp
