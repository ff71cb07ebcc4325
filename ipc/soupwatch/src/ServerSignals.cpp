#include "ServerSignals.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace soupwatch {
namespace {

// The handler of a signal of the server that carries a message and a client
// context, as generated marshallers call it: the object held and the boxed
// value copied for the call, unless the signal says it outlives it.
void marshalMessageAndClient(GClosure* closure, GValue*, gpointer instance, va_list args, gpointer marshalData, int,
                             GType* paramTypes) {
    using Handler = void (*)(gpointer instance, gpointer msg, gpointer client, gpointer data);
    va_list copy;
    G_VA_COPY(copy, args);
    gpointer msg = va_arg(copy, gpointer);
    gpointer client = va_arg(copy, gpointer);
    va_end(copy);
    if (msg) g_object_ref(msg);
    const GType clientType = paramTypes[1] & ~G_SIGNAL_TYPE_STATIC_SCOPE;
    const bool copied = client && (paramTypes[1] & G_SIGNAL_TYPE_STATIC_SCOPE) == 0;
    if (copied) client = g_boxed_copy(clientType, client);
    gpointer first = instance;
    gpointer last = closure->data;
    if (G_CCLOSURE_SWAP_DATA(closure)) {
        first = closure->data;
        last = instance;
    }
    auto handler = reinterpret_cast<Handler>(marshalData ? marshalData : reinterpret_cast<GCClosure*>(closure)->callback);
    handler(first, msg, client, last);
    if (copied) g_boxed_free(clientType, client);
    if (msg) g_object_unref(msg);
}

struct Hook {
    StartedHook run;
    gpointer data;
    GDestroyNotify destroy;
};

// The hooks of one server, kept on it; freed with it.
struct Hooks {
    std::vector<Hook> list;
};

GQuark hooksQuark() {
    static const GQuark quark = g_quark_from_static_string("soupwatch-started-hooks");
    return quark;
}

void freeHooks(gpointer data) {
    auto* hooks = static_cast<Hooks*>(data);
    for (const Hook& hook : hooks->list) {
        if (hook.destroy) hook.destroy(hook.data);
    }
    delete hooks;
}

void runHooks(SoupServer* server, SoupMessage* msg, SoupClientContext* client, gpointer data) {
    // A hook never adds or removes one while the hooks run.
    for (const Hook& hook : static_cast<Hooks*>(data)->list) hook.run(server, msg, client, hook.data);
}

}  // namespace

void marshalServerSignalsDirectly() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The class must exist for its signals to be found.
        gpointer serverClass = g_type_class_ref(SOUP_TYPE_SERVER);
        for (const char* name : {"request-started", "request-read", "request-finished", "request-aborted"}) {
            const guint id = g_signal_lookup(name, SOUP_TYPE_SERVER);
            if (id == 0) continue;
            GSignalQuery query;
            g_signal_query(id, &query);
            const bool expected =
                query.n_params == 2 && query.return_type == G_TYPE_NONE &&
                g_type_is_a(query.param_types[0] & ~G_SIGNAL_TYPE_STATIC_SCOPE, G_TYPE_OBJECT) &&
                G_TYPE_IS_BOXED(query.param_types[1] & ~G_SIGNAL_TYPE_STATIC_SCOPE);
            if (expected) g_signal_set_va_marshaller(id, SOUP_TYPE_SERVER, marshalMessageAndClient);
        }
        g_type_class_unref(serverClass);
    });
}

void addStartedHook(SoupServer* server, StartedHook hook, gpointer data, GDestroyNotify destroy) {
    auto* hooks = static_cast<Hooks*>(g_object_get_qdata(G_OBJECT(server), hooksQuark()));
    if (!hooks) {
        marshalServerSignalsDirectly();
        hooks = new Hooks;
        g_object_set_qdata_full(G_OBJECT(server), hooksQuark(), hooks, freeHooks);
        // Handlers go before the server's data is freed.
        g_signal_connect(server, "request-started", G_CALLBACK(runHooks), hooks);
    }
    try {
        hooks->list.push_back(Hook{hook, data, destroy});
    } catch (...) {
        if (destroy) destroy(data);
        throw;
    }
}

void removeStartedHook(SoupServer* server, StartedHook hook, gpointer data) {
    auto* hooks = static_cast<Hooks*>(g_object_get_qdata(G_OBJECT(server), hooksQuark()));
    if (!hooks) return;
    auto found = std::find_if(hooks->list.begin(), hooks->list.end(),
                              [&](const Hook& each) { return each.run == hook && each.data == data; });
    if (found == hooks->list.end()) return;
    const Hook removed = *found;
    hooks->list.erase(found);
    if (removed.destroy) removed.destroy(removed.data);
}

}  // namespace soupwatch
