// A messaging peer for the two-process test: serves `--port`, answers the
// event "echo" from `--peer`, and sends "echo" with `--payload` to the peer
// (synchronously from a worker thread, or asynchronously from the main loop)
// until it gets a reply, which it prints as "REPLY <text>". Ends on SIGTERM.
#include <glib-unix.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "PagoraIpc/IpcServer.h"

using namespace PagoraIpc;

namespace {

struct Options {
    int port = 0;
    int peer = 0;
    bool async = false;
    std::string payload;
};

void printReply(IpcMessage* reply) {
    std::string text = reply->data() ? reinterpret_cast<const char*>(reply->data()) : "";
    std::printf("REPLY %s\n", text.c_str());
    std::fflush(stdout);
}

struct AsyncSender {
    std::shared_ptr<IpcConnection> connection;
    std::string payload;
    bool done = false;
};

gboolean sendAsync(gpointer data) {
    auto* sender = static_cast<AsyncSender*>(data);
    if (sender->done) return G_SOURCE_REMOVE;
    sender->connection->sendEvent("echo", std::make_shared<StringMessage>(sender->payload), [sender](IpcMessage* reply) {
        if (!sender->done && reply->getStatus() == IpcStatus::Payload) {
            sender->done = true;
            printReply(reply);
        }
    });
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--port") options.port = std::atoi(argv[i + 1]);
        else if (key == "--peer") options.peer = std::atoi(argv[i + 1]);
        else if (key == "--mode") options.async = std::strcmp(argv[i + 1], "async") == 0;
        else if (key == "--payload") options.payload = argv[i + 1];
    }
    if (options.port <= 0 || options.peer <= 0) {
        std::fprintf(stderr, "usage: %s --port P --peer Q --mode sync|async --payload TEXT\n", argv[0]);
        return 2;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto server = IpcServer::getInstance(options.port, false);
    auto connection = server->createConnection(options.peer);
    const std::string self = std::to_string(options.port);
    connection->listenToEvent("echo", [self](IpcMessage* in) {
        std::string text = in->data() ? reinterpret_cast<const char*>(in->data()) : "";
        return std::make_unique<StringMessage>("echo from " + self + ": " + text);
    });

    std::atomic<bool> stopping{false};
    std::thread worker;
    AsyncSender asyncSender{connection, options.payload};
    if (options.async) {
        g_timeout_add(200, sendAsync, &asyncSender);
    } else {
        worker = std::thread([&] {
            while (!stopping) {
                auto reply = connection->sendEvent("echo", std::make_shared<StringMessage>(options.payload));
                if (reply && reply->getStatus() == IpcStatus::Payload) {
                    printReply(reply.get());
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    stopping = true;
    if (worker.joinable()) worker.join();
    g_main_loop_unref(loop);
    return 0;
}
