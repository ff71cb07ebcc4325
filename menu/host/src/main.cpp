// Glyphora, the reading-settings menu: loads the open book's settings into
// the JS screens, answers the reader over its messaging port and keeps the
// user's presets, until the lifecycle reaches SHUTDOWN.
#include <glib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "MessagingPort.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/DebugConfig.h"
#include "aaMenuApp/Glyphora.h"
#include "crashnote/crashnote.h"
#include "devicepath/DevicePath.h"
#include "wppLauncherUtils/PmondUtils.h"
#include "wppLauncherUtils/PrivilegeDrop.h"

namespace {

using PagoraUtils::Logger;

const char* const kTag = "Glyphora";
constexpr int kCriticalLevel = 10;
constexpr unsigned kLogOptions = 2;
// The status of a menu ended for a lost device bus: its supervisor starts it
// again on the new one.
constexpr int kLostBusStatus = 255;

// SIGTERM and SIGINT, held pending from the program's first instruction
// until the application object has handed them to its main loop: a
// supervisor that stops the menu while it starts would otherwise meet the
// signals' default action, and read a crash.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// The first code the program runs, before the shared libraries'
// initialisers (some of which start threads: those keep the signals blocked,
// which leaves them to the threads that expect them).
void holdStopSignals(int, char**, char**) {
    const sigset_t stops = stopSignals();
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const kHoldStopSignals)(int, char**, char**) =
    holdStopSignals;

// GLib's slice allocator, which holds every GObject and most of what libsoup
// keeps per connection, keeps its free slabs for the program's life: after a
// burst of connections the menu would stay some 60 KB larger in IDLE, where
// malloc's free pages go back (see the release on entering IDLE), and it
// holds about 100 KB more from the start. The allocator takes its settings
// in GLib's own initialiser, before main and before the environment can be
// changed (libc sets it up after this runs), hence the call this early; it
// only sets a flag.
void slicesFromMalloc(int, char**, char**) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

__attribute__((section(".preinit_array"), used)) void (*const kSlicesFromMalloc)(int, char**, char**) =
    slicesFromMalloc;

int runMenu(int argc, char** argv) {
    const sigset_t stops = stopSignals();
    aaMenuApp::printTimeStamp("Main: Start");

    // A wrong command line is answered before the log file, the privileges
    // or anything else is touched.
    std::string why;
    std::string usage;
    if (!aaMenuApp::DebugConfig::checkCommandLine(argc, argv, &why, &usage)) {
        std::fprintf(stderr, "Glyphora: %s\n%s", why.c_str(), usage.c_str());
        return 1;
    }

    // Before the log file exists, so that it is never created as root; the
    // fallback lines of the drop go to standard error for that reason.
    wppLauncherUtils::dropPrivileges();

    const std::string logPath = devicepath::path("/tmp/Glyphora_log.txt");
    if (!Logger::setFilePath(logPath)) {
        Logger::logError("Cannot open the log file " + logPath, kTag, __LINE__, kCriticalLevel);
    }
    Logger::setOptionsMask(kLogOptions);
    Logger::logCritical(std::string("Build at ") + __DATE__ + " " + __TIME__, kTag, __LINE__, kCriticalLevel);

    aaMenuApp::Glyphora* application = aaMenuApp::Glyphora::createApplication();
    // A stop that came meanwhile is delivered now, and handled once the main
    // loop runs.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    application->registerCommandLineOptions(argc, argv);

    // After the application's own handlers, so that the crash-dump handlers
    // replace them for the signals they cover.
    if (application->getStackdumpd()) {
        sdump_register_signal_handlers();
    }

    wppLauncherUtils::pmondUtils::PmondManager pidGuard(application->getApplicationName());
    // A second menu could not take the messaging port, yet would open the
    // same presets stores and talk to the reader. The refused guard leaves
    // the running instance's pid file alone as it goes.
    if (pidGuard.checkResult < 0) {
        throw std::runtime_error("another instance is running or the pid file cannot be used: " + pidGuard.pidPath);
    }
    // Declared after the guard, so that the port is free before the pid
    // file goes. A menu that cannot listen ends with a failure status for
    // its supervisor to start it again.
    aaMenuApp::MessagingPort messagingPort(aaMenuApp::AaMenuDataProvider::MENU_PORT);
    if (!messagingPort.listening()) {
        throw std::runtime_error("cannot listen on the messaging port " +
                                 std::to_string(aaMenuApp::AaMenuDataProvider::MENU_PORT));
    }
    application->run();
    // The script thread must be gone before static objects (the application
    // among them) are destroyed: a late script call would reach freed state.
    application->destroy();
    return application->hasLostBus() ? kLostBusStatus : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // One malloc arena for every thread, before any starts: the threads are
    // seldom busy at once, and each arena of its own keeps free memory that
    // the others cannot use (a few hundred KB over a long session).
    mallopt(M_ARENA_MAX, 1);
    std::string failure;
    try {
        return runMenu(argc, argv);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    Logger::logCritical("Start-up failed: " + failure, kTag, __LINE__, kCriticalLevel);
    Logger::flush();
    std::fprintf(stderr, "Glyphora: start-up failed: %s\n", failure.c_str());
    return 1;
}
