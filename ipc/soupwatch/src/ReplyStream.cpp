#include "ReplyStream.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstring>

namespace soupwatch {
namespace {

// What is held back for the next write. A reply's head is well below it, and
// so is a short reply whole.
constexpr gsize kGathered = 256;

struct SoupwatchGatherOutput;

// Shared by the connections of one loop: before the loop waits, sends what
// any of them gathered and did not send yet, and ends the lingering closes
// whose time is up.
struct SendSource {
    GSource source;
    GPtrArray* listed;     // of the outputs holding gathered bytes, unowned
    GPtrArray* lingering;  // of the closed outputs still sending, one reference each
    gint64 lingerLimit;    // microseconds
};

struct SoupwatchGatherOutput {
    GOutputStream parent;
    GSocket* socket;   // one reference
    guint8* gathered;  // kGathered bytes, only while any are held: between replies most connections hold none
    gsize length;      // of what is gathered
    GSource* sender;        // the shared one, one reference
    GMainContext* context;  // one reference
    bool listed;            // in the sender's list
    GSource* writable;      // waits for the socket while it takes no more
    // Closed with bytes still gathered: the socket stays open for them
    // until this time (monotonic microseconds).
    bool lingers;
    gint64 lingerUntil;
};

struct SoupwatchGatherOutputClass {
    GOutputStreamClass parent;
};

void gatherPollableInit(GPollableOutputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(SoupwatchGatherOutput, soupwatch_gather_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM, gatherPollableInit))

SoupwatchGatherOutput* gatherOf(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, soupwatch_gather_output_get_type(), SoupwatchGatherOutput);
}

void setWouldBlock(GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "Operation would block");
}

// Drops the first `count` bytes gathered, as they were sent.
void consume(SoupwatchGatherOutput* self, gsize count) {
    if (count == 0) return;
    std::memmove(self->gathered, self->gathered + count, self->length - count);
    self->length -= count;
}

void unlist(SoupwatchGatherOutput* self) {
    if (!self->listed) return;
    g_ptr_array_remove_fast(reinterpret_cast<SendSource*>(self->sender)->listed, self);
    self->listed = false;
}

void stopWaiting(SoupwatchGatherOutput* self) {
    if (!self->writable) return;
    g_source_destroy(self->writable);
    g_source_unref(self->writable);
    self->writable = nullptr;
}

SendSource* senderOf(SoupwatchGatherOutput* self) { return reinterpret_cast<SendSource*>(self->sender); }

// A lingering close is over: the socket goes, and with it the reference the
// sender held, which may have been the last.
void endLinger(SoupwatchGatherOutput* self) {
    self->lingers = false;
    g_socket_close(self->socket, nullptr);
    g_ptr_array_remove_fast(senderOf(self)->lingering, self);
}

// What a lingering close still holds is given up, and the socket with it.
void cut(SoupwatchGatherOutput* self);

gboolean onWritable(gint, GIOCondition, gpointer data);

// Keeps the output in the sender's list while it holds gathered bytes, and
// waits for the socket while it took none of them at the last try.
void settle(SoupwatchGatherOutput* self, bool blocked) {
    if (self->length == 0) {
        g_free(self->gathered);
        self->gathered = nullptr;
        unlist(self);
        stopWaiting(self);
        // Last: it may let the output go.
        if (self->lingers) endLinger(self);
        return;
    }
    if (!self->listed && !g_source_is_destroyed(self->sender)) {
        g_ptr_array_add(reinterpret_cast<SendSource*>(self->sender)->listed, self);
        self->listed = true;
    }
    const int fd = g_socket_get_fd(self->socket);
    if (blocked && !self->writable && fd >= 0) {
        self->writable = g_unix_fd_source_new(fd, G_IO_OUT);
        g_source_set_callback(self->writable, G_SOURCE_FUNC(onWritable), self, nullptr);
        g_source_attach(self->writable, self->context);
    }
}

// Sends what was gathered as far as the socket takes it now. After any
// other failure the connection is broken, which libsoup learns by itself;
// what was gathered is dropped. May let the output go when it lingers.
void sendNow(SoupwatchGatherOutput* self) {
    bool blocked = false;
    while (self->length > 0) {
        GError* error = nullptr;
        const gssize sent =
            g_socket_send_with_blocking(self->socket, reinterpret_cast<const gchar*>(self->gathered), self->length,
                                        FALSE, nullptr, &error);
        if (sent < 0) {
            blocked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            if (!blocked) self->length = 0;
            g_error_free(error);
            break;
        }
        consume(self, static_cast<gsize>(sent));
    }
    settle(self, blocked);
}

void cut(SoupwatchGatherOutput* self) {
    self->length = 0;
    settle(self, false);
}

gboolean onWritable(gint, GIOCondition, gpointer data) {
    SoupwatchGatherOutput* self = gatherOf(data);
    // This source ends here; sendNow makes another if the socket fills again.
    g_source_unref(self->writable);
    self->writable = nullptr;
    sendNow(self);
    return G_SOURCE_REMOVE;
}

gboolean prepareSend(GSource* source, gint* timeout) {
    *timeout = -1;
    auto* self = reinterpret_cast<SendSource*>(source);
    GPtrArray* listed = self->listed;
    // From the end: an output that sent all leaves the list, and the last
    // one, already seen, takes its place.
    for (guint i = listed->len; i-- > 0;) {
        SoupwatchGatherOutput* output = gatherOf(g_ptr_array_index(listed, i));
        if (!output->writable) sendNow(output);
    }
    // Wakes the loop for the earliest end of a lingering close; usually
    // there is none.
    const gint64 now = self->lingering->len > 0 ? g_get_monotonic_time() : 0;
    gint64 next = -1;
    for (guint i = self->lingering->len; i-- > 0;) {
        SoupwatchGatherOutput* output = gatherOf(g_ptr_array_index(self->lingering, i));
        if (output->lingerUntil <= now) {
            cut(output);
        } else if (next < 0 || output->lingerUntil < next) {
            next = output->lingerUntil;
        }
    }
    if (next >= 0) *timeout = static_cast<gint>(std::min<gint64>((next - now + 999) / 1000, G_MAXINT));
    return FALSE;
}

gboolean dispatchSend(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void finalizeSend(GSource* source) {
    g_ptr_array_unref(reinterpret_cast<SendSource*>(source)->listed);
    g_ptr_array_unref(reinterpret_cast<SendSource*>(source)->lingering);
}

GSourceFuncs sendFuncs = {prepareSend, nullptr, dispatchSend, finalizeSend, nullptr, nullptr};

// Blocking writes, which libsoup's server does not make, send what was
// gathered first.
gssize writeBlocking(GOutputStream* stream, const void* buffer, gsize count, GCancellable* cancellable,
                     GError** error) {
    SoupwatchGatherOutput* self = gatherOf(stream);
    while (self->length > 0) {
        const gssize sent = g_socket_send_with_blocking(
            self->socket, reinterpret_cast<const gchar*>(self->gathered), self->length, TRUE, cancellable, error);
        if (sent < 0) return -1;
        consume(self, static_cast<gsize>(sent));
    }
    settle(self, false);
    return g_socket_send_with_blocking(self->socket, static_cast<const gchar*>(buffer), count, TRUE, cancellable, error);
}

// Never waits: libsoup closes a reply's body stream, which flushes this
// one, from the loop. What the socket does not take now goes out as it
// becomes writable.
gboolean flushNow(GOutputStream* stream, GCancellable*, GError**) {
    sendNow(gatherOf(stream));
    return TRUE;
}

// A close flushes first. libsoup was told that what was gathered is
// written, and closes right after a reply whose connection is not kept:
// what the socket has not taken yet keeps the socket open until it has, or
// until a client that takes nothing has had the time it is given to take a
// reply. The connection then closes the socket instead of libsoup.
gboolean closeOutput(GOutputStream* stream, GCancellable*, GError**) {
    SoupwatchGatherOutput* self = gatherOf(stream);
    if (self->length == 0 || g_source_is_destroyed(self->sender) || g_socket_is_closed(self->socket)) {
        cut(self);
        return TRUE;
    }
    self->lingers = true;
    self->lingerUntil = g_get_monotonic_time() + senderOf(self)->lingerLimit;
    g_ptr_array_add(senderOf(self)->lingering, g_object_ref(self));
    return TRUE;
}

gboolean canPoll(GPollableOutputStream*) { return TRUE; }

gboolean isWritable(GPollableOutputStream* stream) {
    return g_socket_condition_check(gatherOf(stream)->socket, G_IO_OUT) != 0;
}

GSource* createSource(GPollableOutputStream* stream, GCancellable* cancellable) {
    GSource* base = g_socket_create_source(gatherOf(stream)->socket, G_IO_OUT, cancellable);
    g_source_set_dummy_callback(base);
    GSource* source = g_pollable_source_new(G_OBJECT(stream));
    g_source_add_child_source(source, base);
    g_source_unref(base);
    return source;
}

gssize writeNonblocking(GPollableOutputStream* stream, const void* buffer, gsize count, GError** error) {
    SoupwatchGatherOutput* self = gatherOf(stream);
    if (count == 0) return 0;
    if (self->length + count <= kGathered) {
        if (!self->gathered) self->gathered = static_cast<guint8*>(g_malloc(kGathered));
        std::memcpy(self->gathered + self->length, buffer, count);
        self->length += count;
        settle(self, false);
        return static_cast<gssize>(count);
    }
    const GOutputVector vectors[] = {{self->gathered, self->length}, {buffer, count}};
    const int skipped = self->length == 0 ? 1 : 0;
    gsize written = 0;
    const GPollableReturn result =
        g_socket_send_message_with_timeout(self->socket, nullptr, vectors + skipped, 2 - skipped, nullptr, 0,
                                           G_SOCKET_MSG_NONE, 0, &written, nullptr, error);
    if (result == G_POLLABLE_RETURN_FAILED) return -1;
    if (result == G_POLLABLE_RETURN_WOULD_BLOCK) {
        setWouldBlock(error);
        return -1;
    }
    const gsize before = self->length;
    consume(self, written < before ? written : before);
    // What libsoup writes again, after it waited for the socket, goes with
    // what is left.
    settle(self, false);
    if (written <= before) {
        // The socket took only what was gathered; libsoup writes this again.
        setWouldBlock(error);
        return -1;
    }
    return static_cast<gssize>(written - before);
}

void gatherPollableInit(GPollableOutputStreamInterface* iface) {
    iface->can_poll = canPoll;
    iface->is_writable = isWritable;
    iface->create_source = createSource;
    iface->write_nonblocking = writeNonblocking;
}

void soupwatch_gather_output_init(SoupwatchGatherOutput*) {}

void gatherOutputFinalize(GObject* object) {
    SoupwatchGatherOutput* self = gatherOf(object);
    // Only ever with no linger: the sender's list holds a lingering output.
    self->length = 0;
    settle(self, false);
    g_source_unref(self->sender);
    g_main_context_unref(self->context);
    g_clear_object(&self->socket);
    G_OBJECT_CLASS(soupwatch_gather_output_parent_class)->finalize(object);
}

void soupwatch_gather_output_class_init(SoupwatchGatherOutputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = gatherOutputFinalize;
    GOutputStreamClass* stream = G_OUTPUT_STREAM_CLASS(klass);
    stream->write_fn = writeBlocking;
    stream->flush = flushNow;
    stream->close_fn = closeOutput;
}

// The connection with the gathering output in place of the socket's own,
// rather than a stream around the connection: one object fewer for each.
struct SoupwatchGatherConnection {
    GTcpConnection parent;
    GSource* sender;        // one reference
    GOutputStream* output;  // made when first asked for
};

struct SoupwatchGatherConnectionClass {
    GTcpConnectionClass parent;
};

G_DEFINE_TYPE(SoupwatchGatherConnection, soupwatch_gather_connection, G_TYPE_TCP_CONNECTION)

SoupwatchGatherConnection* gatherConnectionOf(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, soupwatch_gather_connection_get_type(), SoupwatchGatherConnection);
}

GOutputStream* connectionOutput(GIOStream* stream) {
    SoupwatchGatherConnection* self = gatherConnectionOf(stream);
    if (!self->output) {
        auto* output = static_cast<SoupwatchGatherOutput*>(g_object_new(soupwatch_gather_output_get_type(), nullptr));
        output->socket = G_SOCKET(g_object_ref(g_socket_connection_get_socket(G_SOCKET_CONNECTION(self))));
        output->sender = g_source_ref(self->sender);
        output->context = g_main_context_ref(g_source_get_context(self->sender));
        self->output = G_OUTPUT_STREAM(output);
    }
    return self->output;
}

gboolean connectionClose(GIOStream* stream, GCancellable* cancellable, GError** error) {
    SoupwatchGatherConnection* self = gatherConnectionOf(stream);
    if (self->output) g_output_stream_close(self->output, cancellable, nullptr);
    // The output closes the socket once what it gathered is out.
    if (self->output && gatherOf(self->output)->lingers) return TRUE;
    return G_IO_STREAM_CLASS(soupwatch_gather_connection_parent_class)->close_fn(stream, cancellable, error);
}

void soupwatch_gather_connection_init(SoupwatchGatherConnection*) {}

void gatherConnectionFinalize(GObject* object) {
    SoupwatchGatherConnection* self = gatherConnectionOf(object);
    g_clear_object(&self->output);
    if (self->sender) g_source_unref(self->sender);
    G_OBJECT_CLASS(soupwatch_gather_connection_parent_class)->finalize(object);
}

void soupwatch_gather_connection_class_init(SoupwatchGatherConnectionClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = gatherConnectionFinalize;
    GIOStreamClass* stream = G_IO_STREAM_CLASS(klass);
    stream->get_output_stream = connectionOutput;
    stream->close_fn = connectionClose;
}

}  // namespace

GSource* replySender(GMainContext* context, std::chrono::milliseconds linger) {
    GSource* source = g_source_new(&sendFuncs, sizeof(SendSource));
    auto* self = reinterpret_cast<SendSource*>(source);
    self->listed = g_ptr_array_new();
    self->lingering = g_ptr_array_new_with_free_func(g_object_unref);
    self->lingerLimit = std::max<gint64>(static_cast<gint64>(linger.count()), 0) * 1000;
    g_source_attach(source, context);
    return source;
}

std::size_t lingeringCloses(GSource* sender) { return reinterpret_cast<SendSource*>(sender)->lingering->len; }

bool cutOldestLinger(GSource* sender) {
    GPtrArray* lingering = reinterpret_cast<SendSource*>(sender)->lingering;
    SoupwatchGatherOutput* oldest = nullptr;
    for (guint i = 0; i < lingering->len; ++i) {
        SoupwatchGatherOutput* output = gatherOf(g_ptr_array_index(lingering, i));
        if (!oldest || output->lingerUntil < oldest->lingerUntil) oldest = output;
    }
    if (!oldest) return false;
    cut(oldest);
    return true;
}

void cutLinger(GSource* sender, int fd) {
    GPtrArray* lingering = reinterpret_cast<SendSource*>(sender)->lingering;
    for (guint i = 0; i < lingering->len; ++i) {
        SoupwatchGatherOutput* output = gatherOf(g_ptr_array_index(lingering, i));
        if (g_socket_get_fd(output->socket) == fd) {
            cut(output);
            return;
        }
    }
}

void endReplySender(GSource* sender) {
    // Destroyed first, so that no close begins to linger meanwhile.
    g_source_destroy(sender);
    GPtrArray* lingering = reinterpret_cast<SendSource*>(sender)->lingering;
    // Each cut takes its output off the list. One pass from the end all the
    // same: a linger that failed to end then leaves a socket open, which
    // shows, rather than an owner's destructor that never returns.
    for (guint i = lingering->len; i-- > 0;) {
        if (i < lingering->len) cut(gatherOf(g_ptr_array_index(lingering, i)));
    }
    g_source_unref(sender);
}

GSocketConnection* gatheringConnection(GSocket* socket, GSource* sender) {
    auto* connection = static_cast<SoupwatchGatherConnection*>(
        g_object_new(soupwatch_gather_connection_get_type(), "socket", socket, nullptr));
    connection->sender = g_source_ref(sender);
    return G_SOCKET_CONNECTION(connection);
}

}  // namespace soupwatch
