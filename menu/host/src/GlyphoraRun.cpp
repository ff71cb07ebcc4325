#include <gtk/gtk.h>
#include <sys/time.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "IdleMemory.h"
#include "PagoraIpc/BusWatch.h"
#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/Glyphora.h"
#include "aaMenuApp/PagoraMetricsEmitter.h"
#include "reactNative/ReactNative.h"
#include "utils/Exception.h"
#include "wppLauncherUtils/ConfigParser.h"

namespace aaMenuApp {

namespace {

const char* const kAppKey = "ReactNativeFrontEnd";
const char* const kTag = "Glyphora";
constexpr int kCriticalLevel = 10;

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

    // Without its bus the menu would answer the reader yet never own its
    // name nor hear "zvJustify" or "FontsUpdate", and nothing would tell it
    // when the bus came: waiting would mean asking on a timer. It ends
    // before anything is made, for its supervisor to start it again. Held,
    // so that the data module takes this same open wrapper.
    const std::shared_ptr<PagoraIpc::VeskWrapper> bus = PagoraIpc::VeskWrapper::getDefaultInstance();
    if (bus->get() == nullptr) {
        throw utils::Exception("cannot reach the device bus");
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
    // Stopped before run returns, so the loss is never told to a menu that
    // has stopped.
    const std::unique_ptr<PagoraIpc::BusWatch> busWatch = watchBus();
    gtk_main();
}

bool Glyphora::hasLostBus() const { return busLost; }

std::unique_ptr<PagoraIpc::BusWatch> Glyphora::watchBus() {
    std::shared_ptr<PagoraIpc::VeskWrapper> bus = PagoraIpc::VeskWrapper::getDefaultInstance();
    if (bus->get() == nullptr) {
        return nullptr;
    }
    // The watch keeps the wrapper, and so its handle, open. The loss is
    // handed to the main loop, where the lifecycle lives.
    return std::make_unique<PagoraIpc::BusWatch>(
        bus->get(), [this] { addTimeout(0, busLostCallback); }, bus);
}

// A bus that went away took the menu's name and its subscriptions
// ("zvJustify", "FontsUpdate") with it. They are not made again on the new
// bus: the bindings' callbacks read the wrapper's tables without locks, so a
// second handle cannot be put in under them, and the supervisor's restart
// opens everything through the one tested start-up. The menu ends as for a
// stop, with a failure status for that supervisor.
void Glyphora::busLostCallback(Glyphora& application) {
    PagoraUtils::Logger::logCritical("Lost the device bus: exiting, to be started again on the new one", kTag,
                                     __LINE__, kCriticalLevel);
    application.busLost = true;
    application.emitLifecycleEvent(LifecycleEvent::TERMINATION_SIGNAL);
}

void Glyphora::destroy() {
    reactNative::ReactNative* instance = reactNativeInstance;
    reactNativeInstance = nullptr;
    if (instance != nullptr) {
        instance->deleteInstance();
    }
}

}  // namespace aaMenuApp
