#include "ReplyStream.h"

#include <glib-unix.h>

#include <cstring>

namespace soupwatch {
namespace {

// What is held back for the next write. A reply's head is well below it, and
// so is a short reply whole.
constexpr gsize kGathered = 256;

struct SoupwatchGatherOutput;

// Shared by the connections of one loop: before the loop waits, sends what
// any of them gathered and did not send yet.
struct SendSource {
    GSource source;
    GPtrArray* listed;  // of the outputs holding gathered bytes, unowned
};

struct SoupwatchGatherOutput {
    GOutputStream parent;
    GOutputStream* base;  // the connection's own, one reference
    int fd;
    guint8 gathered[kGathered];  // in the object itself: nothing more to allocate per connection
    gsize length;                // of what is gathered
    GSource* sender;        // the shared one, one reference
    GMainContext* context;  // one reference
    bool listed;            // in the sender's list
    GSource* writable;      // waits for the socket while it takes no more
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

gboolean onWritable(gint, GIOCondition, gpointer data);

// Keeps the output in the sender's list while it holds gathered bytes, and
// waits for the socket while it took none of them at the last try.
void settle(SoupwatchGatherOutput* self, bool blocked) {
    if (self->length == 0) {
        unlist(self);
        stopWaiting(self);
        return;
    }
    if (!self->listed && !g_source_is_destroyed(self->sender)) {
        g_ptr_array_add(reinterpret_cast<SendSource*>(self->sender)->listed, self);
        self->listed = true;
    }
    if (blocked && !self->writable && self->fd >= 0) {
        self->writable = g_unix_fd_source_new(self->fd, G_IO_OUT);
        g_source_set_callback(self->writable, G_SOURCE_FUNC(onWritable), self, nullptr);
        g_source_attach(self->writable, self->context);
    }
}

// Sends what was gathered as far as the socket takes it now. After any
// other failure the connection is broken, which libsoup learns by itself;
// what was gathered is dropped.
void sendNow(SoupwatchGatherOutput* self) {
    bool blocked = false;
    while (self->length > 0) {
        GError* error = nullptr;
        const gssize sent = g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(self->base),
                                                                       self->gathered, self->length, nullptr, &error);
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
    GPtrArray* listed = reinterpret_cast<SendSource*>(source)->listed;
    // From the end: an output that sent all leaves the list, and the last
    // one, already seen, takes its place.
    for (guint i = listed->len; i-- > 0;) {
        SoupwatchGatherOutput* output = gatherOf(g_ptr_array_index(listed, i));
        if (!output->writable) sendNow(output);
    }
    return FALSE;
}

gboolean dispatchSend(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void finalizeSend(GSource* source) { g_ptr_array_unref(reinterpret_cast<SendSource*>(source)->listed); }

GSourceFuncs sendFuncs = {prepareSend, nullptr, dispatchSend, finalizeSend, nullptr, nullptr};

// Blocking writes, which libsoup's server does not make, send what was
// gathered first.
gssize writeBlocking(GOutputStream* stream, const void* buffer, gsize count, GCancellable* cancellable,
                     GError** error) {
    SoupwatchGatherOutput* self = gatherOf(stream);
    gsize written = 0;
    const bool sent = g_output_stream_write_all(self->base, self->gathered, self->length, &written, cancellable, error);
    consume(self, written);
    settle(self, false);
    if (!sent) return -1;
    return g_output_stream_write(self->base, buffer, count, cancellable, error);
}

// Never waits: libsoup closes a reply's body stream, which flushes this
// one, from the loop. What the socket does not take now goes out as it
// becomes writable.
gboolean flushNow(GOutputStream* stream, GCancellable*, GError**) {
    sendNow(gatherOf(stream));
    return TRUE;
}

// A close flushes first.
gboolean closeOutput(GOutputStream* stream, GCancellable*, GError**) {
    SoupwatchGatherOutput* self = gatherOf(stream);
    // Nothing waits for the socket once the connection closes.
    self->length = 0;
    settle(self, false);
    return TRUE;
}

gboolean canPoll(GPollableOutputStream*) { return TRUE; }

gboolean isWritable(GPollableOutputStream* stream) {
    return g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(gatherOf(stream)->base));
}

GSource* createSource(GPollableOutputStream* stream, GCancellable* cancellable) {
    GSource* base = g_pollable_output_stream_create_source(G_POLLABLE_OUTPUT_STREAM(gatherOf(stream)->base),
                                                           cancellable);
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
        std::memcpy(self->gathered + self->length, buffer, count);
        self->length += count;
        settle(self, false);
        return static_cast<gssize>(count);
    }
    const GOutputVector vectors[] = {{self->gathered, self->length}, {buffer, count}};
    gsize written = 0;
    const GPollableReturn result = g_pollable_output_stream_writev_nonblocking(
        G_POLLABLE_OUTPUT_STREAM(self->base), vectors, G_N_ELEMENTS(vectors), &written, nullptr, error);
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
    self->length = 0;
    settle(self, false);
    g_source_unref(self->sender);
    g_main_context_unref(self->context);
    g_clear_object(&self->base);
    G_OBJECT_CLASS(soupwatch_gather_output_parent_class)->finalize(object);
}

void soupwatch_gather_output_class_init(SoupwatchGatherOutputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = gatherOutputFinalize;
    GOutputStreamClass* stream = G_OUTPUT_STREAM_CLASS(klass);
    stream->write_fn = writeBlocking;
    stream->flush = flushNow;
    stream->close_fn = closeOutput;
}

// The connection with the gathering output in place of its own.
struct SoupwatchGatherIO {
    GIOStream parent;
    GIOStream* base;        // one reference
    GOutputStream* output;  // one reference
};

struct SoupwatchGatherIOClass {
    GIOStreamClass parent;
};

G_DEFINE_TYPE(SoupwatchGatherIO, soupwatch_gather_io, G_TYPE_IO_STREAM)

SoupwatchGatherIO* gatherIOOf(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, soupwatch_gather_io_get_type(), SoupwatchGatherIO);
}

GInputStream* ioInput(GIOStream* stream) { return g_io_stream_get_input_stream(gatherIOOf(stream)->base); }

GOutputStream* ioOutput(GIOStream* stream) { return gatherIOOf(stream)->output; }

gboolean ioClose(GIOStream* stream, GCancellable* cancellable, GError** error) {
    SoupwatchGatherIO* self = gatherIOOf(stream);
    g_output_stream_close(self->output, cancellable, nullptr);
    return g_io_stream_close(self->base, cancellable, error);
}

void soupwatch_gather_io_init(SoupwatchGatherIO*) {}

void gatherIOFinalize(GObject* object) {
    SoupwatchGatherIO* self = gatherIOOf(object);
    g_clear_object(&self->output);
    g_clear_object(&self->base);
    G_OBJECT_CLASS(soupwatch_gather_io_parent_class)->finalize(object);
}

void soupwatch_gather_io_class_init(SoupwatchGatherIOClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = gatherIOFinalize;
    GIOStreamClass* stream = G_IO_STREAM_CLASS(klass);
    stream->get_input_stream = ioInput;
    stream->get_output_stream = ioOutput;
    stream->close_fn = ioClose;
}

}  // namespace

GSource* replySender(GMainContext* context) {
    GSource* source = g_source_new(&sendFuncs, sizeof(SendSource));
    reinterpret_cast<SendSource*>(source)->listed = g_ptr_array_new();
    g_source_attach(source, context);
    return source;
}

GIOStream* gatheringStream(GSocketConnection* connection, GSource* sender) {
    auto* output = static_cast<SoupwatchGatherOutput*>(g_object_new(soupwatch_gather_output_get_type(), nullptr));
    output->base = G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(G_IO_STREAM(connection))));
    output->fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
    output->sender = g_source_ref(sender);
    output->context = g_main_context_ref(g_source_get_context(sender));

    auto* stream = static_cast<SoupwatchGatherIO*>(g_object_new(soupwatch_gather_io_get_type(), nullptr));
    stream->base = G_IO_STREAM(g_object_ref(connection));
    stream->output = G_OUTPUT_STREAM(output);
    return G_IO_STREAM(stream);
}

}  // namespace soupwatch
