// The service's answer to a termination signal: it ends the main loop, so
// that main shuts the service down. Stateless; called on the main thread.
#ifndef FETCHWELL_CDMSIGNALHANDLER_H
#define FETCHWELL_CDMSIGNALHANDLER_H

#include <glib.h>

#include "pncdm/SignalHandler.h"

// The loop main runs; null until main makes it. Written once on the main
// thread before the loop runs.
extern GMainLoop* mainLoop;

class CdmSignalHandler : public pncdm::SignalHandler {
public:
    // Logs the signal and quits mainLoop (nothing more while it is null).
    void HandleSignal(int signal) override;
};

#endif  // FETCHWELL_CDMSIGNALHANDLER_H
