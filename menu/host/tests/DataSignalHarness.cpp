// Holds the application object and the data module (with the fake bridge)
// on the main loop, so that the abnormal-termination path can be driven from
// outside. Usage: glyphora_data_signal_harness close|hang LOG_FILE
//   close: the bridge's prepareForShutdown returns; hang: it never returns.
// Prints "ready" once in IDLE; the fake bridge prints each call's name.
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "aaMenuApp/testing/FakeBridge.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/Glyphora.h"

namespace {

using State = aaMenuApp::aaMenuAppEnum::LifecycleState;
using Stage = aaMenuApp::aaMenuAppEnum::LifecycleStateTransitionStage;
using Event = aaMenuApp::aaMenuAppEnum::LifecycleEvent;

gboolean sayReady(gpointer) {
    const char text[] = "ready\n";
    ssize_t ignored = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)ignored;
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "close") != 0 && std::strcmp(argv[1], "hang") != 0)) {
        std::fprintf(stderr, "usage: %s close|hang LOG_FILE\n", argv[0]);
        return 2;
    }
    if (!PagoraUtils::Logger::setFilePath(argv[2])) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 2;
    }
    fakebridge::echoCalls(true);
    if (std::strcmp(argv[1], "hang") == 0) {
        fakebridge::hangOn("prepareForShutdown");
    }
    aaMenuApp::Glyphora* application = aaMenuApp::Glyphora::createApplication();
    application->setMemoryLimitInKBytes(UINT_MAX);
    application->setDataProvider(std::make_shared<aaMenuApp::AaMenuDataProvider>(
        aaMenuApp::AaMenuDataProvider::Wiring{application, false}));
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING,
                                                [](State) {
                                                    g_idle_add(sayReady, nullptr);
                                                    return false;
                                                },
                                                false);
    application->emitLifecycleEvent(Event::INIT_FINISHED);
    gtk_main();
    return 0;
}
