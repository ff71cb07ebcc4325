// Receiver of the termination signals that the process handles
// (pncdm::Process::registerSystemSingnals). Called on the main thread from
// the main loop, never in signal context.
#ifndef PNCDM_SIGNALHANDLER_H
#define PNCDM_SIGNALHANDLER_H

namespace pncdm {

class SignalHandler {
public:
    // Called once per delivered signal with its number.
    virtual void HandleSignal(int signal) = 0;

protected:
    // Not virtual, and not public: the process never owns nor deletes the
    // handler it is given.
    ~SignalHandler() = default;
};

}  // namespace pncdm

#endif  // PNCDM_SIGNALHANDLER_H
