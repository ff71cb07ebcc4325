// Corvane: starts the JS application it is named after (through a link, or
// the "name" option), optionally waiting for the device's app manager to
// order the load, and then runs the GTK main loop in which the JS host works.
#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PagoraIpc/BusWatch.h"
#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "crashnote/crashnote.h"
#include "devicepath/DevicePath.h"
#include "reactNative/ReactNative.h"
#include "utils/Exception.h"
#include "wppLauncherUtils/ConfigParser.h"
#include "wppLauncherUtils/PmondUtils.h"
#include "wppLauncherUtils/PrivilegeDrop.h"
#include "wppLauncherUtils/RegularFile.h"
#include "wppUIApplication/AppMgrModule.h"
#include "wppUIApplication/PluginModule.h"

namespace {

using PagoraUtils::Logger;

const char* const kAppKey = "ReactNativeFrontEnd";
constexpr int kErrorLevel = 10;
constexpr int kPerfLevel = 26;
constexpr unsigned kLogOptions = 2;
// The load result of a start-up that failed once the app manager had ordered
// the load: not 0, and none of the flags that mark an error as mild.
constexpr int kLoadFailed = 1;
// The status of a launcher ended for a lost device bus: its supervisor
// starts the application again on the new one.
constexpr int kLostBusStatus = 255;

// Set on the main thread when the loss of the bus has ended the main loop.
bool g_busLost = false;

// Timing lines are flushed at once so that they show how far start-up got
// even when the program is ended from outside.
void perf(const std::string& message, const std::string& tag, int line) {
    Logger::logCritical(message, tag, line, kPerfLevel);
    Logger::flush();
}

// A bus that went away took the application's name and its app-manager
// properties with it, and a new daemon's app manager knows nothing of this
// application. They are not made again on the new bus: the bindings'
// callbacks read the wrapper's tables without locks, so a second handle
// cannot be put in under them, and the supervisor's restart opens
// everything through the one tested start-up.
void logLostBus(const std::string& tag) {
    Logger::logCritical("Lost the device bus: exiting, to be started again on the new one", tag, __LINE__,
                        kErrorLevel);
}

// On the main loop, where the loss is handed once the load has come.
gboolean endWithoutBus(gpointer tag) {
    logLostBus(*static_cast<const std::string*>(tag));
    g_busLost = true;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// The watch of the default device-bus wrapper; none when it holds no handle.
// It starts before the load barrier: a launcher waiting for a "load" that
// the lost bus can no longer bring is as deaf as one whose "go" goes
// unheard. Before the load the loss releases the barrier, after it the
// main loop ends.
std::unique_ptr<PagoraIpc::BusWatch> watchBus(const std::string& tag,
                                              const std::weak_ptr<wppUIApplication::AppMgrModule>& appManager) {
    std::shared_ptr<PagoraIpc::VeskWrapper> bus = PagoraIpc::VeskWrapper::getDefaultInstance();
    if (bus->get() == nullptr) {
        return nullptr;
    }
    // The watch keeps the wrapper, and so its handle, open.
    return std::make_unique<PagoraIpc::BusWatch>(
        bus->get(),
        [tag, appManager] {
            const std::shared_ptr<wppUIApplication::AppMgrModule> module = appManager.lock();
            if (module && module->abandonLoad()) {
                return;
            }
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, endWithoutBus, new std::string(tag),
                            [](gpointer text) { delete static_cast<std::string*>(text); });
        },
        bus);
}

// Why the application's service could not be had. Without the bus the
// application would wait for a load that cannot come: it ends, for its
// supervisor to start it again once the bus is there. A name held by
// another process (most likely another instance) is no such case: starting
// again only meets the holder again.
std::string busFailure(const std::string& service, int status, int holder) {
    if (status == VESK_ERR_NAME_TAKEN) {
        return "the device-bus service " + service + " is held by another process" +
               (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string());
    }
    return "cannot reach the device bus";
}

// `appManager` is set once the app manager has ordered the load, so that a
// start-up failure from then on can be reported to it.
int runLauncher(int argc, char** argv, std::string& tag,
                std::shared_ptr<wppUIApplication::AppMgrModule>& appManager) {
    wppLauncherUtils::dropPrivileges();

    wppLauncherUtils::ConfigParser config(argc, argv, nullptr);
    tag = config.appName;

    // Opened only now, as the unprivileged user, so the file is never root's.
    const std::string logPath = devicepath::path("/tmp/" + config.appName + "_log.txt");
    if (!Logger::setFilePath(logPath)) {
        Logger::logError("Cannot open the log file " + logPath, tag, __LINE__, kErrorLevel);
    }
    Logger::setOptionsMask(kLogOptions);

    if (config.stackdumpd) {
        sdump_register_signal_handlers();
    }

    std::unique_ptr<wppLauncherUtils::pmondUtils::PmondManager> pidGuard;
    if (config.pmond) {
        pidGuard = std::make_unique<wppLauncherUtils::pmondUtils::PmondManager>(config.appName);
        // Refused: another instance holds the pid file. Nothing else is
        // opened, and the guard's clean-up leaves that instance's file be.
        if (pidGuard->checkResult < 0) {
            throw utils::Exception("The pid file " + pidGuard->pidPath +
                                   " is held by another instance, or cannot be taken");
        }
    }

    gtk_init(nullptr, nullptr);

    wppUIApplication::NativeModuleList modules;
    wppUIApplication::ViewManagerList viewManagers;
    // Only the app manager's module gives the launcher a bus handle; the
    // watch ends before the host and the plug-ins go.
    std::unique_ptr<PagoraIpc::BusWatch> busWatch;
    if (config.appmgrd) {
        // The service stays unnamed until the module has bound its four
        // set-properties: an order the app manager set in between would be
        // stored with no setter to hear it, and the barrier would wait for
        // good. The wrapper is the registry's, so the module binds on it.
        const std::string service = PagoraIpc::VeskWrapper::getDefaultSource();
        int status = VESK_OK;
        std::shared_ptr<PagoraIpc::VeskWrapper> bus =
            PagoraIpc::VeskWrapper::getUnpublishedInstance(service, &status);
        if (bus->get() == nullptr) {
            throw utils::Exception(busFailure(service, status, 0));
        }
        auto module = std::make_shared<wppUIApplication::AppMgrModule>();
        busWatch = watchBus(tag, module);
        int holder = 0;
        status = bus->publish(&holder);
        if (status != VESK_OK) {
            throw utils::Exception(busFailure(service, status, holder));
        }
        if (!module->loadBarrier()) {
            logLostBus(tag);
            return kLostBusStatus;
        }
        appManager = module;
        modules.push_back(std::move(module));
    }

    // Declared after the lists so that the libraries are closed first on the
    // way out; every library stays loaded until then.
    std::vector<wppUIApplication::PluginModule> plugins;
    for (const std::string& path : config.plugins) {
        plugins.emplace_back(path.c_str());
        plugins.back().initModule();
    }
    perf("[WPP-Perf] Pause before load native modules", tag, __LINE__);

    for (wppUIApplication::PluginModule& plugin : plugins) {
        plugin.registerModules(modules, viewManagers);
    }
    perf("[WPP-Perf] Registered native modules", tag, __LINE__);

    // The host runs until the process ends and is never released.
    reactNative::ReactNative* host =
        reactNative::ReactNative::createInstance(std::move(modules), std::move(viewManagers), config.polyfillsPath);
    perf("[WPP-Perf] Instantiated JS framework", tag, __LINE__);

    // The host would wait on a FIFO or read a device without end.
    std::string why;
    if (!wppLauncherUtils::checkRegularFile(config.javascriptPath, wppLauncherUtils::kMaxBundleBytes, &why)) {
        throw utils::Exception("Could not read JS file " + config.javascriptPath + ": " + why);
    }
    host->loadApplication(config.javascriptPath);
    perf("[WPP-Perf] Before start ReactNative application", tag, __LINE__);

    host->startApplication(kAppKey, config.resPath);

    gtk_main();

    // Only a lost bus ends the main loop. The script thread stops before
    // the plug-ins whose code it runs are closed.
    busWatch.reset();
    host->deleteInstance();
    perf("[WPP-Perf] Terminate WPP Launcher ", tag, __LINE__);
    return g_busLost ? kLostBusStatus : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tag = "Corvane";
    std::shared_ptr<wppUIApplication::AppMgrModule> appManager;
    std::string failure;
    try {
        return runLauncher(argc, argv, tag, appManager);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    Logger::logCritical("Start-up failed: " + failure, tag, __LINE__, kErrorLevel);
    if (appManager) {
        try {
            appManager->reportLoadResult(kLoadFailed);
        } catch (const std::exception& e) {
            Logger::logError(std::string("The failed load could not be reported: ") + e.what(), tag, __LINE__,
                             kErrorLevel);
        }
    }
    Logger::flush();
    std::fprintf(stderr, "%s: start-up failed: %s\n", tag.c_str(), failure.c_str());
    return 1;
}
