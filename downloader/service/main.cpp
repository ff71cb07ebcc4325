// fetchwell: the content download service. Takes the pid-file guard, sets up
// the signals, removes what a killed run left in the documents folder and in
// every base path it recorded as having work in flight,
// opens its bus service with the five request properties,
// listens to the process monitor's memory events, announces itself and then
// serves requests from the bus client's and the download threads until a
// termination signal ends the main loop, or until the bus is lost.
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "PagoraIpc/BusWatch.h"
#include "PagoraUtils/Logger.h"
#include "cdm/MemoryListener.h"
#include "fetchwell/CdmSignalHandler.h"
#include "fetchwell/InFlightRecord.h"
#include "fetchwell/LeftoverSweep.h"
#include "pncdm/DownloadManagerRequestListener.h"
#include "pncdm/DownloadManagerTransportInterface.h"
#include "pncdm/Process.h"

namespace {

const char* const kTag = "Main";
constexpr int kInfo = 2;
constexpr int kError = 10;
constexpr int kFailed = 255;

// The stop signals, held pending from the program's first instruction until
// their handler is installed: a supervisor that stops the service while it
// loads its device libraries or takes its guard would otherwise meet the
// signals' default action, and read a crash.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
        sigaddset(&signals, number);
    }
    return signals;
}

// The first code the program runs, before the shared libraries'
// initialisers (a thread one of them starts keeps the signals blocked, which
// leaves them to the threads that expect them).
void HoldStopSignals(int, char**, char**) {
    const sigset_t stops = StopSignals();
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const kHoldStopSignals)(int, char**, char**) =
    HoldStopSignals;

// Ends the process without running static destructors or atexit handlers:
// detached download threads may still be using the process-wide tables,
// the transport's bus handle and the manager's registry, and must not see
// them destroyed under them.
[[noreturn]] void Leave(int status) {
    PagoraUtils::Logger::flush();
    std::fflush(nullptr);
    _exit(status);
}

// A failed start-up once the guard is held: the guard goes, so that a
// restarted service can take it, and the process monitor sees a failure.
[[noreturn]] void GiveUp(const std::string& message) {
    PagoraUtils::Logger::logError(message, kTag, __LINE__, kError);
    pncdm::Process::Cleanup();
    Leave(kFailed);
}

// On the main thread, in line with the signals. A bus that went away took
// the service's name, properties and subscriptions with it, and the
// profile lookup's name too. Opening all of that again in this process
// would mean a second service handle while detached download threads still
// hold the first, which cannot be closed under them. Ending with a failure
// status hands the service to its supervisor, whose restart opens
// everything through the one start-up; that start-up's sweep tidies what
// the downloads under way leave.
gboolean EndWithoutBus(gpointer) {
    GiveUp("Lost the device bus: exiting, to be started again on the new one");
}

void Phase(const std::string& what) { PagoraUtils::Logger::logInfo("start: " + what, kTag, __LINE__, kInfo); }

const char kUsage[] = "usage: fetchwell (the content download service; it takes no words)\n";

// The service takes no words. A caller who passes one expects something
// the service does not do, so the word is refused before the guard, the
// sweep or the bus: a supervisor never reads a start it did not ask for.
int RefuseWords(int argc, char** argv) {
    const std::string first = argv[1];
    const bool help = first == "--help" || first == "-h";
    if (help && argc == 2) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string word = help ? argv[2] : first;
    const std::string shown = word.empty() ? "\"\"" : word;
    std::fprintf(stderr, "fetchwell: %s %s\n%s", !help && word[0] == '-' ? "unknown option" : "unexpected word",
                 shown.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        return RefuseWords(argc, argv);
    }
    // Each phase of the start says so as it begins: a start that sits
    // before it announces itself then tells where.
    Phase("taking the process guard");
    if (pncdm::Process::Init() < 0) {
        pncdm::Process::Cleanup();
        exit(-1);
    }
    Phase("setting up the signals");
    auto* signalHandler = new CdmSignalHandler();
    if (pncdm::Process::registerSystemSingnals(signalHandler) < 0) {
        pncdm::Process::Cleanup();
        exit(-1);
    }
    // A stop that came meanwhile is delivered now, and handled once the main
    // loop runs.
    const sigset_t stops = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    PagoraUtils::Logger::logInfo("initialized process", kTag, __LINE__, kInfo);

    // A killed run leaves its transfers' files and half copies behind, and
    // placements half done. None of them can belong to a live download: the
    // guard keeps any other instance away, transfers run inside this process
    // only, and no request can arrive before the bus properties are
    // registered below. A request may name any base path: those the killed
    // run had work in flight in are found through its records.
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    Phase("sweeping what an earlier run left in " + documents);
    const std::size_t removed = fetchwell::LeftoverSweep::RemoveLeftovers(documents);
    PagoraUtils::Logger::logInfo("swept " + documents + ": " + std::to_string(removed) + " files removed", kTag,
                                 __LINE__, kInfo);
    const std::string records = fetchwell::InFlightRecord::Folder();
    Phase("sweeping the base paths recorded in " + records);
    const std::size_t removedElsewhere = fetchwell::LeftoverSweep::RemoveRecordedLeftovers(records);
    PagoraUtils::Logger::logInfo("swept the recorded base paths: " + std::to_string(removedElsewhere) +
                                     " files removed",
                                 kTag, __LINE__, kInfo);

    auto* listener = new pncdm::DownloadManagerRequestListener();
    pncdm::DownloadManagerTransportInterface* transport = nullptr;
    std::shared_ptr<cdm::MemoryListener> memoryListener;
    try {
        Phase("opening the bus service");
        transport = pncdm::DownloadManagerTransportInterface::GetInstance();
        if (!transport->RegisterCallbacks(listener)) {
            // The properties registered before the failing one stay on the
            // bus and may still call the listener: it is left alive.
            GiveUp("Failed to register the Transport adaptor callbacks");
        }
        PagoraUtils::Logger::logInfo("Successfully able to register the Transport adaptor callbacks", kTag, __LINE__,
                                     kInfo);
        Phase("listening to the memory events and announcing the start");
        memoryListener = std::make_shared<cdm::MemoryListener>();
        transport->RegisterMemoryEvents(memoryListener);
        transport->SendEvent("download_manager_started", std::vector<std::string>());
        // Lives until the process ends.
        new PagoraIpc::BusWatch(pncdm::DownloadManagerTransportInterface::BusHandle(),
                                [] { g_idle_add(&EndWithoutBus, nullptr); });
    } catch (const std::exception& error) {
        GiveUp(error.what());
    }

    mainLoop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(mainLoop);

    // Requests may still arrive on the bus until the process has gone, so
    // the listener stays; the transport object goes, its bus service stays
    // open for the download threads that still report.
    delete transport;
    pncdm::Process::Cleanup();
    PagoraUtils::Logger::logCritical("Exiting Process", kTag, __LINE__, kError);
    Leave(0);
}
