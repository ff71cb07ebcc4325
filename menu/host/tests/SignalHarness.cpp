// Holds the application object on its main loop so that tests can signal it.
// Usage: glyphora_signal_harness CLOSE_STEP LOG_FILE
//   CLOSE_STEP: "close" (prints and returns), "close-faults" (prints, then
//   faults again), "close-hangs" (prints, then never returns).
// Prints "ready" once the move into IDLE is over, "shutdown handlers ran" when SHUTDOWN
// is entered, "main loop ended" when gtk_main returns.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/Glyphora.h"

namespace {

using aaMenuApp::Glyphora;
using State = aaMenuApp::aaMenuAppEnum::LifecycleState;
using Stage = aaMenuApp::aaMenuAppEnum::LifecycleStateTransitionStage;
using Event = aaMenuApp::aaMenuAppEnum::LifecycleEvent;

// Runs in signal context: write(2) only.
void say(const char* text) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

// Said from the main loop once the transition into IDLE, log line included,
// is over: a signal that interrupts the logger could not log its own line.
gboolean sayReady(gpointer) {
    say("ready\n");
    return G_SOURCE_REMOVE;
}

void closePrints(Glyphora&) { say("close step ran\n"); }

void closeFaults(Glyphora&) {
    say("close step ran\n");
    raise(SIGSEGV);
}

void closeHangs(Glyphora&) {
    say("close step ran\n");
    for (;;) {
        pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s close|close-faults|close-hangs LOG_FILE\n", argv[0]);
        return 2;
    }
    const std::string closeStep = argv[1];
    if (!PagoraUtils::Logger::setFilePath(argv[2])) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        return 2;
    }
    if (closeStep == "close") {
        Glyphora::setAbnormalCloseStep(closePrints);
    } else if (closeStep == "close-faults") {
        Glyphora::setAbnormalCloseStep(closeFaults);
    } else if (closeStep == "close-hangs") {
        Glyphora::setAbnormalCloseStep(closeHangs);
    } else {
        fprintf(stderr, "unknown close step %s\n", argv[1]);
        return 2;
    }

    Glyphora* application = Glyphora::createApplication();
    // The sanitizers alone exceed the device's limit.
    application->setMemoryLimitInKBytes(UINT_MAX);
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING,
                                                [](State) {
                                                    g_idle_add(sayReady, nullptr);
                                                    return false;
                                                },
                                                false);
    application->registerStateTransitionHandler(State::SHUTDOWN, Stage::STATE_ENTERING,
                                                [](State) {
                                                    say("shutdown handlers ran\n");
                                                    return false;
                                                },
                                                true);
    application->emitLifecycleEvent(Event::INIT_FINISHED);
    gtk_main();
    say("main loop ended\n");
    return 0;
}
