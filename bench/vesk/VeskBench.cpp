// Device bus figures beside plain GDBus on the same bus in the same run:
//   - a string property set answered by another process, against a plain
//     GDBus method call served on a GLib main loop there;
//   - event delivery latency (half a ping-pong of events between the two
//     processes), against the same with plain D-Bus signals.
// The program starts itself a second time as the serving process.
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vesk/vesk.h"

extern char** environ;

namespace {

const char* const kVeskServer = "pagora.bench.vesk.server";
const char* const kVeskClient = "pagora.bench.vesk.client";
const char* const kPlainServer = "pagora.bench.plain.server";
const char* const kPlainClient = "pagora.bench.plain.client";
const char* const kPlainPath = "/pagora/bench";
const char* const kPlainInterface = "pagora.bench.Plain";

const char* const kIntrospection =
    "<node><interface name='pagora.bench.Plain'>"
    "<method name='Set'><arg type='s' name='property' direction='in'/>"
    "<arg type='s' name='value' direction='in'/><arg type='i' direction='out'/></method>"
    "<signal name='Ping'><arg type='s'/></signal><signal name='Pong'><arg type='s'/></signal>"
    "</interface></node>";

// A plain GDBus connection whose handlers run on a main loop of its own.
class PlainPeer {
public:
    explicit PlainPeer(const char* name) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            std::getenv("VESK_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ == nullptr) {
            std::fprintf(stderr, "bench_vesk: %s\n", error->message);
            std::exit(1);
        }
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }

    ~PlainPeer() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // Runs fn on the peer's loop thread, so that what it registers is served
    // there.
    void onLoop(std::function<void()> fn) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        struct Call {
            std::function<void()>* fn;
            std::mutex* m;
            std::condition_variable* cv;
            bool* done;
        } call{&fn, &m, &cv, &done};
        g_main_context_invoke(
            context_,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                (*c->fn)();
                std::lock_guard<std::mutex> lock(*c->m);
                *c->done = true;
                c->cv->notify_all();
                return G_SOURCE_REMOVE;
            },
            &call);
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }

    GDBusConnection* connection() const { return connection_; }

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
};

// ---- serving process ----

int onVeskSet(VeskHandleStruct*, const char*, const char*, void*) {
    return 0;
}

int onVeskPing(VeskHandleStruct* handle, const char*, VeskEventStruct* ping, void*) {
    const char* payload = "";
    VeskGetStringParam(ping, &payload);
    VeskEventStruct* pong = VeskNewEvent(handle, "pong");
    VeskAddStringParam(pong, payload);
    VeskSendEvent(handle, pong);
    VeskEventFree(pong);
    return 0;
}

void onPlainCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", 0));
}

void onPlainPing(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                 const gchar*, GVariant* parameters, gpointer) {
    g_dbus_connection_emit_signal(connection, nullptr, kPlainPath, kPlainInterface, "Pong",
                                  g_variant_ref(parameters), nullptr);
    g_variant_unref(parameters);
}

int serve() {
    VeskHandleStruct* handle = VeskOpen(kVeskServer);
    if (handle == nullptr ||
        VeskRegisterStringProperty(handle, "value", nullptr, onVeskSet, nullptr) != 0 ||
        VeskSubscribeExt(handle, kVeskClient, "ping", onVeskPing, nullptr) != 0) {
        std::fprintf(stderr, "bench_vesk: the serving side could not set up\n");
        return 1;
    }
    PlainPeer plain(kPlainServer);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    plain.onLoop([&] {
        static const GDBusInterfaceVTable vtable = {onPlainCall, nullptr, nullptr, {nullptr}};
        g_dbus_connection_register_object(plain.connection(), kPlainPath, node->interfaces[0],
                                          &vtable, nullptr, nullptr, nullptr);
        g_dbus_connection_signal_subscribe(plain.connection(), kPlainClient, kPlainInterface,
                                           "Ping", kPlainPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onPlainPing, nullptr,
                                           nullptr);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[16];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    VeskClose(handle);
    g_dbus_node_info_unref(node);
    return 0;
}

// ---- measuring process ----

// Waits for numbered answers coming in on other threads.
struct Answers {
    std::mutex mutex;
    std::condition_variable cv;
    long last = -1;

    void arrived(long n) {
        std::lock_guard<std::mutex> lock(mutex);
        last = n;
        cv.notify_all();
    }
    bool waitFor(long n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return last >= n; });
    }
};

int onVeskPong(VeskHandleStruct*, const char*, VeskEventStruct* event, void* answers) {
    const char* payload = "";
    if (VeskGetStringParam(event, &payload) == VESK_OK) {
        static_cast<Answers*>(answers)->arrived(std::atol(payload));
    }
    return 0;
}

void onPlainPong(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer answers) {
    const gchar* payload = "";
    g_variant_get(parameters, "(&s)", &payload);
    static_cast<Answers*>(answers)->arrived(std::atol(payload));
}

// Median time of one operation, in microseconds.
double measure(int iterations, const std::function<bool(long)>& op) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(iterations));
    for (long i = 0; i < iterations; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!op(i)) {
            std::fprintf(stderr, "bench_vesk: an operation failed\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::micro>(
                            std::chrono::steady_clock::now() - start)
                            .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int run(const char* self) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    char serveArg[] = "--serve";
    std::string selfPath = self;
    char* argv[] = {&selfPath[0], serveArg, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self, &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "bench_vesk: cannot start the serving process\n");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    char ready[16] = {};
    if (read(fromChild[0], ready, sizeof ready - 1) <= 0 || std::strncmp(ready, "ready", 5) != 0) {
        std::fprintf(stderr, "bench_vesk: the serving process did not start\n");
        return 1;
    }

    VeskHandleStruct* handle = VeskOpen(kVeskClient);
    if (handle == nullptr) {
        return 1;
    }
    Answers veskAnswers;
    VeskSubscribeExt(handle, kVeskServer, "pong", onVeskPong, &veskAnswers);

    PlainPeer plain(kPlainClient);
    Answers plainAnswers;
    plain.onLoop([&] {
        g_dbus_connection_signal_subscribe(plain.connection(), kPlainServer, kPlainInterface,
                                           "Pong", kPlainPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onPlainPong, &plainAnswers,
                                           nullptr);
    });

    auto veskSet = [&](long) {
        return VeskSetStringProperty(handle, kVeskServer, "value", "a value of some length") == 0;
    };
    auto plainCall = [&](long) {
        GVariant* reply = g_dbus_connection_call_sync(
            plain.connection(), kPlainServer, kPlainPath, kPlainInterface, "Set",
            g_variant_new("(ss)", "value", "a value of some length"), G_VARIANT_TYPE("(i)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, nullptr);
        if (reply == nullptr) {
            return false;
        }
        g_variant_unref(reply);
        return true;
    };
    long veskSeq = 0;
    auto veskEvent = [&](long) {
        long n = veskSeq++;
        VeskEventStruct* ping = VeskNewEvent(handle, "ping");
        VeskAddStringParam(ping, std::to_string(n).c_str());
        int rc = VeskSendEvent(handle, ping);
        VeskEventFree(ping);
        return rc == 0 && veskAnswers.waitFor(n);
    };
    long plainSeq = 0;
    auto plainSignal = [&](long) {
        long n = plainSeq++;
        g_dbus_connection_emit_signal(plain.connection(), nullptr, kPlainPath, kPlainInterface,
                                      "Ping", g_variant_new("(s)", std::to_string(n).c_str()),
                                      nullptr);
        return plainAnswers.waitFor(n);
    };

    // Warm up both sides, then alternate so that drift of the machine hits
    // both the same.
    measure(300, veskSet);
    measure(300, plainCall);
    measure(300, veskEvent);
    measure(300, plainSignal);
    const int rounds = 3;
    const int iterations = 2000;
    std::vector<double> vs, pc, ve, ps;
    for (int r = 0; r < rounds; ++r) {
        vs.push_back(measure(iterations, veskSet));
        pc.push_back(measure(iterations, plainCall));
        ve.push_back(measure(iterations, veskEvent) / 2);
        ps.push_back(measure(iterations, plainSignal) / 2);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double setUs = median(vs);
    const double callUs = median(pc);
    const double eventUs = median(ve);
    const double signalUs = median(ps);
    std::printf("string property set round trip: %8.1f us   plain GDBus method call: %8.1f us"
                "   ratio %.2f\n",
                setUs, callUs, setUs / callUs);
    std::printf("event delivery latency:         %8.1f us   plain GDBus signal:      %8.1f us"
                "   ratio %.2f\n",
                eventUs, signalUs, eventUs / signalUs);
    std::printf("(median of %d rounds of %d; goal: ratio at most 1.25)\n", rounds, iterations);

    VeskClose(handle);
    close(toChild[1]);
    waitpid(child, nullptr, 0);
    close(fromChild[0]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("VESK_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "bench_vesk: VESK_BUS_ADDRESS is not set (run through scripts/bench)\n");
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
        return serve();
    }
    return run("/proc/self/exe");
}
