#include "pagora/network/SoupClient.h"

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace pagora {
namespace network {

namespace {

// One post's state, touched only on the posting thread's private context.
struct Exchange {
    GCancellable* cancellable = nullptr;
    bool timedOut = false;
    bool sent = false;
    bool read = false;
    GInputStream* reply = nullptr;  // the reply's body, once the head is in
    GError* error = nullptr;
};

// libsoup asks for a kept-alive connection on every request just before
// this signal. The daemon has never been sent that header, and the
// connection ends with the post anyway, so it goes. No delayed small
// segments either, as before.
void onRequestStarted(SoupSession*, SoupMessage* message, SoupSocket* socket, gpointer) {
    soup_message_headers_remove(message->request_headers, "Connection");
    const int fd = socket != nullptr ? soup_socket_get_fd(socket) : -1;
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

void onSent(GObject* session, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->reply = soup_session_send_finish(SOUP_SESSION(session), result, &exchange->error);
    exchange->sent = true;
}

void onRead(GObject* sink, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), result, &exchange->error);
    exchange->read = true;
}

gboolean onTimeout(gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->timedOut = true;
    g_cancellable_cancel(exchange->cancellable);
    return G_SOURCE_REMOVE;
}

// Runs on the post's own context, as the time-out does: libsoup's pending
// step then ends on the thread that waits for it.
gboolean onAbort(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

// A post that got no reply's head: the error of the step that failed
// says why, or else the transport status libsoup gave the message.
long transportFailure(guint status, const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) {
        return SoupClient::kGotNothing;  // libsoup calls this one malformed
    }
    if ((error != nullptr && error->domain == G_RESOLVER_ERROR) || status == SOUP_STATUS_CANT_RESOLVE ||
        status == SOUP_STATUS_CANT_RESOLVE_PROXY) {
        return SoupClient::kCouldntResolveHost;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) || status == SOUP_STATUS_CANT_CONNECT ||
        status == SOUP_STATUS_CANT_CONNECT_PROXY) {
        return SoupClient::kCouldntConnect;
    }
    if (status == SOUP_STATUS_MALFORMED) {
        return SoupClient::kWeirdServerReply;
    }
    return SoupClient::kRecvError;  // the connection failed on the way, reset for one
}

// "Name: value" as one header; a line without a name is left out.
void appendHeaderLine(SoupMessageHeaders* headers, const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return;
    }
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    soup_message_headers_append(headers, line.substr(0, colon).c_str(),
                                value == std::string::npos ? "" : line.c_str() + value);
}

}  // namespace

bool SoupClient::enter(GMainContext* context, GCancellable* cancellable) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (aborted_) {
        return false;
    }
    inFlight_.push_back(InFlight{context, cancellable});
    return true;
}

void SoupClient::leave(GCancellable* cancellable) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        if (it->cancellable == cancellable) {
            inFlight_.erase(it);
            return;
        }
    }
}

void SoupClient::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    for (const InFlight& post : inFlight_) {
        // The source holds the cancellable; a context that ends first takes
        // the source with it.
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, onAbort, g_object_ref(post.cancellable), g_object_unref);
        g_source_attach(source, post.context);
        g_source_unref(source);
    }
}

long SoupClient::post(std::string url, std::string header, const char* body) {
    SoupURI* uri = soup_uri_new(url.c_str());
    if (uri == nullptr) {
        return kMalformedUrl;
    }
    // Plain HTTP only: the daemon is on loopback, and TLS would load a
    // crypto stack into every process that records a metric.
    if (uri->scheme != SOUP_URI_SCHEME_HTTP) {
        soup_uri_free(uri);
        return kUnsupportedProtocol;
    }
    if (!SOUP_URI_VALID_FOR_HTTP(uri)) {
        soup_uri_free(uri);
        return kMalformedUrl;
    }

    // The exchange runs on a context of this call's own, so the caller's
    // thread may be any thread, with or without a main loop of its own.
    GMainContext* context = g_main_context_new();
    Exchange exchange;
    exchange.cancellable = g_cancellable_new();
    if (!enter(context, exchange.cancellable)) {
        g_object_unref(exchange.cancellable);
        g_main_context_unref(context);
        return kAborted;
    }
    g_main_context_push_thread_default(context);
    // No proxy (the daemon is local) and no certificate store (which a
    // session otherwise loads on first use, about 4 MB); no content
    // decoder, which would add an Accept-Encoding header.
    SoupSession* session =
        soup_session_new_with_options(SOUP_SESSION_PROXY_RESOLVER, nullptr, SOUP_SESSION_TLS_DATABASE, nullptr,
                                      SOUP_SESSION_REMOVE_FEATURE_BY_TYPE, SOUP_TYPE_CONTENT_DECODER, nullptr);
    SoupMessage* message = session != nullptr ? soup_message_new_from_uri(SOUP_METHOD_POST, uri) : nullptr;
    soup_uri_free(uri);
    if (message == nullptr) {
        if (session != nullptr) {
            g_object_unref(session);
        }
        leave(exchange.cancellable);
        g_object_unref(exchange.cancellable);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return kFailedInit;
    }

    soup_message_set_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = message->request_headers;
    soup_message_headers_append(headers, "Accept", "*/*");
    soup_message_headers_append(headers, "Transfer-Encoding", "chunked");
    appendHeaderLine(headers, header);
    // No "Expect: 100-continue": libsoup would hold the body back until the
    // daemon answers 100, and a daemon that reads the whole request before
    // it answers (an HTTP/1.0 one, or one that ignores the header) never
    // does, so every record would wait out the time-out. The body is
    // empty; there is nothing worth holding back.
    const std::size_t length = body != nullptr ? std::strlen(body) : 0;
    if (length > 0) {
        soup_message_body_append(message->request_body, SOUP_MEMORY_COPY, body, length);
    }
    soup_message_body_complete(message->request_body);
    g_signal_connect(session, "request-started", G_CALLBACK(onRequestStarted), nullptr);

    // One give-up time for the whole exchange, connecting and the reply's
    // body included: cancelling ends whatever step is pending at once.
    GSource* timer = g_timeout_source_new(kTimeoutMs);
    g_source_set_callback(timer, onTimeout, &exchange, nullptr);
    g_source_attach(timer, context);
    soup_session_send_async(session, message, exchange.cancellable, onSent, &exchange);
    while (!exchange.sent) {
        g_main_context_iteration(context, TRUE);
    }
    GOutputStream* sink = nullptr;
    if (exchange.reply != nullptr) {
        sink = g_memory_output_stream_new_resizable();
        g_output_stream_splice_async(
            sink, exchange.reply,
            static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, exchange.cancellable, onRead, &exchange);
        while (!exchange.read) {
            g_main_context_iteration(context, TRUE);
        }
    }
    g_source_destroy(timer);
    g_source_unref(timer);

    const bool failed = exchange.reply == nullptr || exchange.error != nullptr;
    long result = static_cast<long>(message->status_code);
    if (exchange.timedOut) {
        result = kTimedOut;
    } else if (failed && g_cancellable_is_cancelled(exchange.cancellable)) {
        result = kAborted;
    } else if (exchange.reply == nullptr) {
        result = transportFailure(message->status_code, exchange.error);
    } else if (exchange.error != nullptr) {
        result = g_error_matches(exchange.error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT) ? kPartialReply : kRecvError;
    }
    if (sink != nullptr) {
        // What arrived of the reply's body, as the daemon's callers have
        // always had it.
        auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
        const gsize size = g_memory_output_stream_get_data_size(memory);
        if (size > 0) {
            std::fwrite(g_memory_output_stream_get_data(memory), 1, size, stdout);
        }
        g_object_unref(sink);
    }
    if (exchange.reply != nullptr) {
        g_object_unref(exchange.reply);
    }
    if (exchange.error != nullptr) {
        g_error_free(exchange.error);
    }

    soup_session_abort(session);
    g_object_unref(message);
    g_object_unref(session);
    // What the closed connection left queued on the context goes with it,
    // and so does an abort that came too late to matter.
    leave(exchange.cancellable);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_object_unref(exchange.cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
}

}  // namespace network
}  // namespace pagora
