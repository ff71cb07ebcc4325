#include "StartedHooks.h"

#include <algorithm>
#include <vector>

namespace soupwatch {
namespace {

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

void addStartedHook(SoupServer* server, StartedHook hook, gpointer data, GDestroyNotify destroy) {
    auto* hooks = static_cast<Hooks*>(g_object_get_qdata(G_OBJECT(server), hooksQuark()));
    if (!hooks) {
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
