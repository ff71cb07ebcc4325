#include "soupwatch/SoupBodyLimit.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "SocketDescriptor.h"
#include "StartedHooks.h"

namespace soupwatch {
namespace {

// Object-data keys on a request: the bytes of a chunked body seen so far,
// and whether it was refused.
const char* const kReceivedKey = "soupwatch-body-received";
const char* const kRefusedKey = "soupwatch-body-refused";

const char kReply[] =
    "HTTP/1.1 413 Request Entity Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// A connection closed with bytes of the body still unread ends in a reset,
// which may cost the client the reply it has not read yet. So the reply
// goes out with the end of our side, and what the client still sends is
// read and dropped for a while, up to a size, before the close.
constexpr gsize kDrainBytes = 4 * 1024 * 1024;
constexpr guint kDrainMillis = 2000;
constexpr gsize kDrainPerWakeUp = 256 * 1024;
// Draining connections are outside the connection limits; past this many,
// a refused connection is closed at once.
constexpr int kMaxDrains = 8;
std::atomic<int> drains{0};

struct Drain {
    int fd;
    gsize left;
    GSource* readable;  // owned by the context, and owning this
    GSource* timeout;   // one reference
};

// Runs as the readable source goes, also when its context is freed first.
void freeDrain(gpointer data) {
    auto* drain = static_cast<Drain*>(data);
    g_source_destroy(drain->timeout);
    g_source_unref(drain->timeout);
    ::close(drain->fd);
    --drains;
    delete drain;
}

gboolean onDrainReadable(gint fd, GIOCondition, gpointer data) {
    auto* drain = static_cast<Drain*>(data);
    char buffer[16 * 1024];
    gsize taken = 0;
    while (taken < kDrainPerWakeUp) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, drain->left), MSG_DONTWAIT);
        if (n > 0) {
            taken += static_cast<gsize>(n);
            drain->left -= static_cast<gsize>(n);
            if (drain->left == 0) return G_SOURCE_REMOVE;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        return G_SOURCE_REMOVE;  // the client closed, or its connection failed
    }
    return G_SOURCE_CONTINUE;
}

gboolean onDrainTimeout(gpointer data) {
    g_source_destroy(static_cast<Drain*>(data)->readable);
    return G_SOURCE_REMOVE;
}

// Keeps the connection on `fd` (a descriptor of its own) open for the
// drain; closes it at once when too many drain already.
void drainThenClose(int fd) {
    if (++drains > kMaxDrains) {
        --drains;
        ::close(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
    auto* drain = new Drain{fd, kDrainBytes, nullptr, nullptr};
    GMainContext* context = g_main_context_ref_thread_default();
    drain->timeout = g_timeout_source_new(kDrainMillis);
    g_source_set_callback(drain->timeout, onDrainTimeout, drain, nullptr);
    g_source_attach(drain->timeout, context);
    drain->readable = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(drain->readable, G_SOURCE_FUNC(onDrainReadable), drain, freeDrain);
    g_source_attach(drain->readable, context);
    g_source_unref(drain->readable);
    g_main_context_unref(context);
}

struct Policy {
    SoupServer* server;
    goffset maxBody;
    LogSink log;
};

// The connection a request came on, kept on the request for its refusal.
GQuark socketQuark() {
    static const GQuark quark = g_quark_from_static_string("soupwatch-socket");
    return quark;
}

// What the closing needs once libsoup is out of its read.
struct Closing {
    SoupSocket* socket;  // one reference
    SoupMessage* msg;    // one reference
};

SoupSocket* socketOf(SoupClientContext* client) {
    // The one per-connection object that can close a connection handed
    // over as a stream.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return soup_client_context_get_socket(client);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean closeRefused(gpointer data) {
    auto* closing = static_cast<Closing*>(data);
    // libsoup would read the whole body before it sends any reply, so the
    // reply goes out here and the connection ends with it.
    if (soup_socket_is_connected(closing->socket)) {
        // A fresh connection's send buffer takes these few bytes; a client
        // that filled it gets the closing alone.
        gsize written = 0;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        (void)soup_socket_write(closing->socket, kReply, sizeof kReply - 1, &written, nullptr, nullptr);
        G_GNUC_END_IGNORE_DEPRECATIONS
        // libsoup closes its descriptor; the connection lives on in the copy.
        const int fd = descriptorOfSocket(closing->socket);
        const int kept = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        soup_socket_disconnect(closing->socket);
        if (kept >= 0) drainThenClose(kept);
    }
    return G_SOURCE_REMOVE;
}

void freeClosing(gpointer data) {
    auto* closing = static_cast<Closing*>(data);
    g_object_unref(closing->socket);
    g_object_unref(closing->msg);
    delete closing;
}

void refuse(SoupMessage* msg, const Policy& policy, const std::string& size) {
    if (g_object_get_data(G_OBJECT(msg), kRefusedKey)) {
        return;
    }
    g_object_set_data(G_OBJECT(msg), kRefusedKey, GINT_TO_POINTER(1));
    // libsoup skips every callback after a status is set, the handler
    // included; a status set before ("100 Continue", an authentication
    // challenge) is replaced, so that neither is sent.
    soup_message_set_status(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
    soup_message_headers_replace(msg->response_headers, "Connection", "close");
    soup_message_body_set_accumulate(msg->request_body, FALSE);
    soup_message_body_truncate(msg->request_body);
    auto* socket = static_cast<SoupSocket*>(g_object_get_qdata(G_OBJECT(msg), socketQuark()));
    SoupServer* server = policy.server;
    try {
        if (policy.log) {
            policy.log(Severity::Error,
                       "Request body of " + size + " refused, the limit is " + std::to_string(policy.maxBody),
                       __LINE__);
        }
    } catch (...) {
    }
    if (!socket || !server) {
        return;
    }
    // No further byte is read; the closing runs once libsoup has left the
    // read it is in.
    soup_server_pause_message(server, msg);
    auto* closing = new Closing{SOUP_SOCKET(g_object_ref(socket)), SOUP_MESSAGE(g_object_ref(msg))};
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, closeRefused, closing, freeClosing);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
    g_source_unref(source);
}

void onGotChunk(SoupMessage* msg, SoupBuffer* chunk, gpointer data) {
    const auto* policy = static_cast<const Policy*>(data);
    if (g_object_get_data(G_OBJECT(msg), kRefusedKey)) {
        return;
    }
    auto received = static_cast<goffset>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(msg), kReceivedKey)));
    received += static_cast<goffset>(chunk->length);
    g_object_set_data(G_OBJECT(msg), kReceivedKey, GSIZE_TO_POINTER(static_cast<gsize>(received)));
    if (received > policy->maxBody) {
        refuse(msg, *policy, std::to_string(received) + " bytes");
    }
}

void onGotHeaders(SoupMessage* msg, gpointer data) {
    const auto* policy = static_cast<const Policy*>(data);
    switch (soup_message_headers_get_encoding(msg->request_headers)) {
        case SOUP_ENCODING_NONE: return;
        case SOUP_ENCODING_CONTENT_LENGTH: {
            const goffset declared = soup_message_headers_get_content_length(msg->request_headers);
            if (declared > policy->maxBody) {
                refuse(msg, *policy, std::to_string(declared) + " bytes");
            }
            return;
        }
        default: break;
    }
    if (policy->maxBody <= 0) {
        refuse(msg, *policy, "unknown length");
        return;
    }
    // No length up front: count the chunks as they come.
    g_signal_connect(msg, "got-chunk", G_CALLBACK(onGotChunk), data);
}

void onRequestStarted(SoupServer*, SoupMessage* msg, SoupClientContext* client, gpointer data) {
    SoupSocket* socket = socketOf(client);
    if (socket) g_object_set_qdata_full(G_OBJECT(msg), socketQuark(), g_object_ref(socket), g_object_unref);
    // After the server's own handler of the headers, the authentication's.
    static const guint gotHeaders = g_signal_lookup("got-headers", SOUP_TYPE_MESSAGE);
    g_signal_connect_closure_by_id(msg, gotHeaders, 0, g_cclosure_new(G_CALLBACK(onGotHeaders), data, nullptr), FALSE);
}

}  // namespace

void limitRequestBodies(SoupServer* server, goffset maxBody, LogSink log) {
    auto* policy = new Policy{server, maxBody, std::move(log)};
    addStartedHook(server, onRequestStarted, policy, [](gpointer data) { delete static_cast<Policy*>(data); });
}

}  // namespace soupwatch
