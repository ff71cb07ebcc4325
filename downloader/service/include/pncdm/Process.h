// The service's process guard and signals: the pid-file single-instance
// guard of the device's daemon utility library, the crash-dump handlers of
// the crash-dump library (both loaded at run time from their fixed device
// paths, never linked) and the termination signals.
//
// Thread-safety: Init, Cleanup and registerSystemSingnals are called on the
// main thread during start-up and shutdown only. The state is process-wide.
#ifndef PNCDM_PROCESS_H
#define PNCDM_PROCESS_H

#include <gmodule.h>

#include "pncdm/SignalHandler.h"

namespace pncdm {

class Process {
public:
    // Takes the guard on "/var/run/Fetchwell.pid". Returns the check
    // function's result (negative: another instance holds the guard), or -1
    // when the library or one of its two functions is missing. Sets the
    // logger's option mask.
    static int Init();

    // Releases the guard with the stored result. Only logs when the clean
    // function was never resolved.
    static void Cleanup();

    // Records `handler`, registers the crash-dump handlers and installs
    // HandleTerminationSignal for SIGTERM, SIGQUIT, SIGINT, SIGHUP and
    // SIGABRT. Each delivered signal reaches the handler from the default
    // main context, so only once a main loop runs there. Returns -1 when the
    // crash-dump library or its function is missing or the signal pipe
    // cannot be made; otherwise negative only when SIGABRT could not be
    // installed. The handler is recorded even on failure.
    static int registerSystemSingnals(SignalHandler* handler);

    // The function installed with signal(): passes the number on to the main
    // loop and returns. Async-signal-safe.
    static void HandleTerminationSignal(int signal);

private:
    // Main-loop side of HandleTerminationSignal: logs each signal and hands
    // it to the recorded handler.
    static gboolean DeliverSignals(gint fd, GIOCondition condition, gpointer data);

    static GModule* utilsLibrary_;
    static int (*checkSingleton_)(const char* pidPath);
    static void (*cleanSingleton_)(const char* pidPath, int fid);
    static int fid_;
    static GModule* crashLibrary_;
    static void (*registerCrashHandlers_)();
    static SignalHandler* signalHandler_;
    static int signalPipe_[2];
};

}  // namespace pncdm

#endif  // PNCDM_PROCESS_H
