#include "aaMenuApp/Glyphora.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "wppLauncherUtils/ConfigParser.h"

#ifndef PAGORA_MENU_RSS_LIMIT_KB
#define PAGORA_MENU_RSS_LIMIT_KB 28672
#endif

namespace aaMenuApp {

namespace {

const char* const kTag = "Glyphora";
constexpr int kCriticalLevel = 10;
// How long the abnormal path may spend closing the presets library before
// the process ends regardless.
constexpr unsigned int kAbnormalCloseSeconds = 2;

std::atomic<bool> g_abnormalCloseStarted{false};
std::atomic<Glyphora::AbnormalCloseStep> g_abnormalCloseStep{nullptr};
volatile sig_atomic_t g_abnormalSignal = 0;

void critical(const std::string& message, int line) {
    PagoraUtils::Logger::logCritical(message, kTag, line, kCriticalLevel);
}

bool readOwnStatusFile(std::string& text) {
    static const pid_t pid = getpid();
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &contents, &length, nullptr)) {
        return false;
    }
    text.assign(contents, length);
    g_free(contents);
    return true;
}

// The signal arrives on GLib's wake-up pipe, so this runs on the main loop
// where logging and locking are safe.
gboolean onTerminationSignal(gpointer data) {
    try {
        Glyphora::normalTerminationSignalHandler(GPOINTER_TO_INT(data));
    } catch (...) {
        // Nothing may leave a GLib callback; the handler logs its own failures.
    }
    return G_SOURCE_CONTINUE;
}

// The close step did not finish in time: end with the status the abnormal
// path promised, without touching anything it may have left locked.
void onAbnormalCloseDeadline(int) { _exit(g_abnormalSignal); }

void installAbnormalHandler(int sig) {
    struct sigaction action = {};
    action.sa_handler = Glyphora::abnormalTerminationSignalHandler;
    sigemptyset(&action.sa_mask);
    // A fault inside the close step enters the handler again, which then
    // skips the close and ends the process.
    action.sa_flags = SA_NODEFER;
    sigaction(sig, &action, nullptr);
}

}  // namespace

std::unique_ptr<Glyphora> Glyphora::g_singletonInstance;

Glyphora* Glyphora::createApplication() {
    if (g_singletonInstance) {
        throw utils::Exception("Glyphora instance exists, re-creation is not allowed!");
    }
    g_singletonInstance.reset(new Glyphora());
    return g_singletonInstance.get();
}

Glyphora* Glyphora::getApplication() {
    if (!g_singletonInstance) {
        throw utils::Exception("Glyphora is not created, please create before calling this API");
    }
    return g_singletonInstance.get();
}

Glyphora::Glyphora()
    : anchor(std::make_shared<Glyphora*>(this)),
      statusFileReader(readOwnStatusFile),
      memoryLimitKBytes(PAGORA_MENU_RSS_LIMIT_KB) {
    gtk_init(nullptr, nullptr);

    // SIGTERM and SIGINT are only noted in signal context (by GLib); the
    // log line and the queueing happen on the main loop, since the signal
    // may interrupt a thread that holds the queue's or the logger's lock.
    terminationSourceIds[0] = g_unix_signal_add(SIGTERM, onTerminationSignal, GINT_TO_POINTER(SIGTERM));
    terminationSourceIds[1] = g_unix_signal_add(SIGINT, onTerminationSignal, GINT_TO_POINTER(SIGINT));
    for (int sig : {SIGABRT, SIGSEGV, SIGILL, SIGFPE}) {
        installAbnormalHandler(sig);
    }

    buildStateTransitionMap();
    buildDefaultStateTransitionHandler();
}

Glyphora::~Glyphora() {
    for (unsigned int& id : terminationSourceIds) {
        if (id != 0) {
            g_source_remove(id);
            id = 0;
        }
    }
    *anchor = nullptr;
    if (pauseSource != nullptr) {
        g_source_unref(pauseSource);
    }
}

void Glyphora::registerCommandLineOptions(int argc, char** argv) {
    debugConfig = DebugConfig::createNewInstance(argc, argv);
}

bool Glyphora::getLogEachSDKCall() const { return debugConfig ? debugConfig->logEachSdkCall : true; }

bool Glyphora::getStackdumpd() const {
    const wppLauncherUtils::ConfigParser* parser = debugConfig ? debugConfig->getConfigParser() : nullptr;
    return parser != nullptr && parser->stackdumpd;
}

const std::string& Glyphora::getApplicationName() const {
    static const std::string kNoName;
    const wppLauncherUtils::ConfigParser* parser = debugConfig ? debugConfig->getConfigParser() : nullptr;
    return parser != nullptr ? parser->appName : kNoName;
}

void Glyphora::normalTerminationSignalHandler(int sig) {
    critical("SIGTERM or SIGINT received, signalNum:" + std::to_string(sig) + "  gracefully terminate", __LINE__);
    try {
        getApplication()->emitLifecycleEvent(LifecycleEvent::TERMINATION_SIGNAL);
    } catch (const std::exception& e) {
        critical(std::string("Cannot queue TERMINATION_SIGNAL: ") + e.what(), __LINE__);
    }
}

void Glyphora::abnormalTerminationSignalHandler(int sig) {
    // The deadline comes first: the log below may wait on a lock the
    // damaged code holds, and the close step on anything at all.
    g_abnormalSignal = sig;
    struct sigaction deadline = {};
    deadline.sa_handler = onAbnormalCloseDeadline;
    sigemptyset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);
    alarm(kAbnormalCloseSeconds);

    try {
        critical("Abnormal termination signal " + std::to_string(sig) + " received, try best to close SDK", __LINE__);
    } catch (...) {
        // The exit below matters more than the line.
    }
    if (!g_abnormalCloseStarted.exchange(true)) {
        Glyphora* application = g_singletonInstance.get();
        const AbnormalCloseStep step = g_abnormalCloseStep.load();
        if (application != nullptr && step != nullptr) {
            try {
                step(*application);
            } catch (...) {
                // Closing is best effort here.
            }
        }
    }
    PagoraUtils::Logger::flush();
    // Static destructors would run on a damaged heap.
    _exit(sig);
}

AaMenuDataProvider* Glyphora::getDataProvider() const { return dataProvider.get(); }

void Glyphora::setDataProvider(std::shared_ptr<AaMenuDataProvider> module) { dataProvider = std::move(module); }

void Glyphora::setAbnormalCloseStep(AbnormalCloseStep step) { g_abnormalCloseStep.store(step); }

void Glyphora::setStatusFileReader(StatusFileReader reader) { statusFileReader = std::move(reader); }

void Glyphora::setMemoryLimitInKBytes(unsigned int limit) { memoryLimitKBytes = limit; }

}  // namespace aaMenuApp
