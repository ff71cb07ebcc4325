#include "IdleConnections.h"

#include <vector>

namespace PagoraIpc {

IdleConnections::IdleConnections(SoupSession* owner, std::chrono::milliseconds reuseLimit)
    : session(owner), limit(static_cast<gint64>(reuseLimit.count()) * 1000) {
    startedHandler = g_signal_connect(session, "request-started", G_CALLBACK(onRequestStarted), this);
    unqueuedHandler = g_signal_connect(session, "request-unqueued", G_CALLBACK(onRequestUnqueued), this);
}

IdleConnections::~IdleConnections() {
    g_signal_handler_disconnect(session, startedHandler);
    g_signal_handler_disconnect(session, unqueuedHandler);
    while (!kept.empty()) forget(kept.begin()->first);
}

void IdleConnections::closeStale() {
    const gint64 now = g_get_monotonic_time();
    std::vector<SoupSocket*> stale;
    stale.reserve(kept.size());
    for (const auto& entry : kept) {
        // Measured from the start of its last request, which comes before
        // the server's own clock starts: the server begins to count once it
        // has answered that request.
        if (entry.second.sending == 0 && now - entry.second.lastStart >= limit) stale.push_back(entry.first);
    }
    for (SoupSocket* socket : stale) {
        // libsoup drops a connection whose socket closed while it was idle
        // and connects anew for the next request; nothing was sent on it,
        // so nothing is sent again.
        g_object_ref(socket);
        soup_socket_disconnect(socket);
        forget(socket);
        g_object_unref(socket);
    }
}

void IdleConnections::onRequestStarted(SoupSession*, SoupMessage* request, SoupSocket* socket, gpointer self) {
    if (!socket) return;
    try {
        static_cast<IdleConnections*>(self)->started(request, socket);
    } catch (...) {
        // Out of memory: the send goes on. Its connection may be reused
        // past the limit, as it would be without this object.
    }
}

void IdleConnections::onRequestUnqueued(SoupSession*, SoupMessage* request, gpointer self) {
    static_cast<IdleConnections*>(self)->done(request);
}

void IdleConnections::onDisconnected(SoupSocket* socket, gpointer self) {
    static_cast<IdleConnections*>(self)->forget(socket);
}

void IdleConnections::started(SoupMessage* request, SoupSocket* socket) {
    // A request started again (on another connection) no longer uses the first.
    done(request);
    auto found = kept.find(socket);
    if (found == kept.end()) {
        found = kept.emplace(socket, Kept()).first;
        g_object_ref(socket);
        found->second.disconnected = g_signal_connect(socket, "disconnected", G_CALLBACK(onDisconnected), this);
    }
    found->second.lastStart = g_get_monotonic_time();
    ++found->second.sending;
    sending[request] = socket;
}

void IdleConnections::done(SoupMessage* request) {
    auto found = sending.find(request);
    if (found == sending.end()) return;
    auto socket = kept.find(found->second);
    if (socket != kept.end() && socket->second.sending > 0) --socket->second.sending;
    sending.erase(found);
}

void IdleConnections::forget(SoupSocket* socket) {
    auto found = kept.find(socket);
    if (found == kept.end()) return;
    g_signal_handler_disconnect(socket, found->second.disconnected);
    kept.erase(found);
    g_object_unref(socket);
}

}  // namespace PagoraIpc
