// A messaging server in a process of its own, for tests that run it under
// limits of its own (open files) and for trying it by hand: serves `--port`
// and answers the event "echo" from any sender. It prints "LISTENING" or
// "NOT LISTENING" first, then every log line of the process as
// "LOG <severity> <message>". Ends on SIGTERM. With `--take-empty-connects 1`
// it takes connects that have sent nothing at once, as they come.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "PagoraIpc/SoupIpcServer.h"
#include "PagoraUtils/Logger.h"
#include "TestSupport.h"

using namespace PagoraIpc;

int main(int argc, char** argv) {
    int port = 0;
    SoupIpcServer::Timeouts timeouts;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--take-empty-connects") == 0 && std::atoi(argv[i + 1]) != 0) {
            timeouts.emptyConnectWait = std::chrono::seconds(0);
        }
    }
    if (port <= 0) {
        std::fprintf(stderr, "usage: %s --port P\n", argv[0]);
        return 2;
    }
    std::mutex outputMutex;
    PagoraUtils::Logger::setTestSink([&outputMutex](const PagoraUtils::LogLine& line) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::printf("LOG %s %s\n", line.severity.c_str(), line.message.c_str());
        std::fflush(stdout);
    });

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto server = std::make_unique<SoupIpcServer>(port, false, timeouts);
    server->listen([](IpcConnection* connection) {
        connection->listenToEvent("echo", [](IpcMessage* in) {
            std::string text = in->data() ? reinterpret_cast<const char*>(in->data()) : "";
            return std::make_unique<StringMessage>("echo: " + text);
        });
    });
    const bool listening = wirrowtest::listensOn(port);
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::printf("%s\n", listening ? "LISTENING" : "NOT LISTENING");
        std::fflush(stdout);
    }

    if (listening) {
        g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        }, loop);
        g_main_loop_run(loop);
    }
    server.reset();
    PagoraUtils::Logger::setTestSink(nullptr);
    g_main_loop_unref(loop);
    return listening ? 0 : 3;
}
