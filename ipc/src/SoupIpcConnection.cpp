#include "PagoraIpc/SoupIpcConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "IdleConnections.h"
#include "PagoraIpc/KeepAlive.h"
#include "PagoraUtils/Logger.h"

namespace PagoraIpc {
namespace {

const char* const kTag = "SoupIpcConnection";
constexpr int kLevel = 10;
constexpr int kErrorLevel = 12;
constexpr guint kSessionTimeoutSeconds = 6;

// Numbers the asynchronous sends of every connection of the process.
std::atomic<unsigned> nextSendId{0};

void logInfo(const std::string& text, int line) { PagoraUtils::Logger::logInfo(text, kTag, line, kLevel); }
void logCritical(const std::string& text, int line) { PagoraUtils::Logger::logCritical(text, kTag, line, kLevel); }
void logError(const std::string& text, int line) { PagoraUtils::Logger::logError(text, kTag, line, kErrorLevel); }

std::unique_ptr<IpcMessage> emptyReply(IpcStatus status) {
    auto reply = std::make_unique<RawIpcMessage>();
    reply->setStatus(status);
    return reply;
}

struct MessageUnref {
    void operator()(SoupMessage* message) const { g_object_unref(message); }
};
using MessagePtr = std::unique_ptr<SoupMessage, MessageUnref>;

}  // namespace

const char* const SoupIpcConnection::USER_DATA_KEY_SEND_CB_MAP = "USER_DATA_KEY_SEND_CB_MAP";

SoupIpcConnection::SoupIpcConnection(int srcPort, const std::string& peerHost, int destPort)
    : SoupIpcConnection(srcPort, peerHost, destPort, KeepAlive::kServerIdle) {}

SoupIpcConnection::SoupIpcConnection(int srcPort, const std::string& peerHost, int destPort,
                                     std::chrono::milliseconds serverIdle)
    : localPort(srcPort),
      peerPort(destPort),
      host(peerHost),
      url("http://" + peerHost + ":" + std::to_string(destPort) + "/api"),
      session(nullptr, [](SoupSession* s) { g_object_unref(s); }),
      syncSession(nullptr, [](SoupSession* s) { g_object_unref(s); }),
      reuseLimit(KeepAlive::clientReuseLimit(serverIdle)),
      syncInProgress(false) {
    SoupSession* created = newSession(false);
    if (!created) return;
    session.reset(created);
    idle = std::make_unique<IdleConnections>(created, reuseLimit);
    g_object_set_data(G_OBJECT(created), USER_DATA_KEY_SEND_CB_MAP, &sendCallbacks);
}

SoupIpcConnection::~SoupIpcConnection() {
    if (syncSession) soup_session_abort(syncSession.get());
    if (!session) return;
    // Sends still queued hold their own reference to the session and would
    // complete after this object is gone: cut them off from the callback
    // table first, then cancel them.
    g_object_set_data(G_OBJECT(session.get()), USER_DATA_KEY_SEND_CB_MAP, nullptr);
    soup_session_abort(session.get());
}

SoupSession* SoupIpcConnection::newSession(bool forSyncSends) {
    // No proxy: the peer is a local process, and a proxy picked up from the
    // environment would carry the events off the machine.
    // No certificate store: the peer speaks plain HTTP on loopback, and a
    // plain session would otherwise load the system's whole trust store on
    // its first send (about 4 MB of heap that the menu's memory budget
    // cannot carry).
    // The synchronous session gets no idle time-out: its timer would be
    // attached to the default main context from the sending thread and
    // close the session's connections on the main loop's thread, while the
    // next send may be using them. Neither session's idle time-out (whole
    // seconds, on a timer of the main loop) keeps a send off a connection
    // that the peer may be closing for idleness: IdleConnections does, on
    // the sending thread, right before each send.
    // No content decoder: it would ask every reply to come compressed,
    // which an event's request never asks, and a reply that came so would
    // no longer match its declared length.
    SoupSession* created =
        forSyncSends ? soup_session_new_with_options(SOUP_SESSION_TIMEOUT, kSessionTimeoutSeconds,
                                                     SOUP_SESSION_PROXY_RESOLVER, nullptr, SOUP_SESSION_TLS_DATABASE,
                                                     nullptr, SOUP_SESSION_REMOVE_FEATURE_BY_TYPE,
                                                     SOUP_TYPE_CONTENT_DECODER, SOUP_SESSION_IDLE_TIMEOUT, 0u, nullptr)
                     : soup_session_new_with_options(SOUP_SESSION_TIMEOUT, kSessionTimeoutSeconds,
                                                     SOUP_SESSION_PROXY_RESOLVER, nullptr, SOUP_SESSION_TLS_DATABASE,
                                                     nullptr, SOUP_SESSION_REMOVE_FEATURE_BY_TYPE,
                                                     SOUP_TYPE_CONTENT_DECODER, nullptr);
    if (created) g_signal_connect(created, "request-started", G_CALLBACK(onRequestStarted), nullptr);
    return created;
}

void SoupIpcConnection::sendEvent(const std::string& name, std::shared_ptr<IpcMessage> message,
                                  std::function<void(IpcMessage*)> callback) {
    sendEventAsync(name, message, callback);
}

std::unique_ptr<IpcMessage> SoupIpcConnection::sendEvent(const std::string& name,
                                                         std::shared_ptr<IpcMessage> message) {
    // Test and set in one step, so two threads cannot both start a send.
    if (syncInProgress.exchange(true)) {
        logError("You are trying to send a message in which a response is in progress,...fail to handle request",
                 __LINE__);
        return emptyReply(IpcStatus::NoPayload);
    }
    struct ClearFlag {
        std::atomic<bool>& flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{syncInProgress};

    // A session of its own: libsoup's session state is not shared between
    // this thread and the main loop that runs the asynchronous sends.
    if (!syncSession) {
        syncSession.reset(newSession(true));
        if (syncSession) syncIdle = std::make_unique<IdleConnections>(syncSession.get(), reuseLimit);
    }
    if (!syncSession) {
        logError("No existing soup session, possible memory issue...", __LINE__);
        return emptyReply(IpcStatus::NoPayload);
    }
    MessagePtr request;
    {
        // The lines before the send go out in one write, still ahead of it.
        PagoraUtils::Logger::LineBatch batch;
        request.reset(buildEventMessage(name, message.get()));
        if (!request) return nullptr;
        logCritical("Send HTTP event: " + name + " from " + std::to_string(localPort) + " to : " +
                        std::to_string(peerPort),
                    __LINE__);
    }
    syncIdle->closeStale();
    soup_session_send_message(syncSession.get(), request.get());
    // And those about the reply in one more.
    PagoraUtils::Logger::LineBatch batch;
    logCritical("Received HTTP response event: " + name + " at " + std::to_string(localPort) + " from : " +
                    std::to_string(peerPort),
                __LINE__);
    return convertResponse(request.get(), replyStatus(request.get()));
}

void SoupIpcConnection::sendEventAsync(const std::string& name, std::shared_ptr<IpcMessage> message,
                                       std::function<void(IpcMessage*)> callback) {
    if (!session) {
        logError("No existing soup session, possible memory issue...", __LINE__);
        return;
    }
    SoupMessage* request = buildEventMessage(name, message.get());
    if (!request) return;
    unsigned id = nextSendId.fetch_add(1);
    sendCallbacks[id] = std::move(callback);
    idle->closeStale();
    // The session takes over the request.
    soup_session_queue_message(session.get(), request, onAsyncResponse, GUINT_TO_POINTER(id));
}

void SoupIpcConnection::listenToEvent(const std::string& name,
                                      std::function<std::unique_ptr<IpcMessage>(IpcMessage*)> handler) {
    logCritical("Listening to event: " + name + " from " + std::to_string(peerPort), __LINE__);
    if (!handler) {
        eventHandlers[name] = nullptr;
        return;
    }
    eventHandlers[name] = [handler = std::move(handler)](IpcMessage* message) -> std::shared_ptr<IpcMessage> {
        return handler(message);
    };
}

void SoupIpcConnection::deregisterEvent(const std::string& name) { eventHandlers.erase(name); }

std::int16_t SoupIpcConnection::srcPort() const { return static_cast<std::int16_t>(localPort); }

std::int16_t SoupIpcConnection::destPort() const { return static_cast<std::int16_t>(peerPort); }

std::shared_ptr<IpcMessage> SoupIpcConnection::handleEvent(const std::string& name, IpcMessage* message) {
    auto found = eventHandlers.find(name);
    if (found == eventHandlers.end()) return nullptr;
    // A copy, so that a handler may deregister or replace itself while it runs.
    auto handler = found->second;
    return handler(message);
}

SoupMessage* SoupIpcConnection::buildEventMessage(const std::string& name, IpcMessage* message) const {
    SoupMessage* request = soup_message_new("GET", url.c_str());
    if (!request) return nullptr;
    char port[16];
    std::snprintf(port, sizeof port, "%d", localPort);
    soup_message_headers_append(request->request_headers, "eventName", name.c_str());
    soup_message_headers_append(request->request_headers, "senderPort", port);
    if (message) {
        const std::uint8_t* bytes = message->data();
        std::uint32_t length = bytes ? message->length() : 0;
        const char* text = length > 0 ? reinterpret_cast<const char*>(bytes) : "";
        logInfo("Data being sent from " + std::to_string(localPort) + " to " + std::to_string(peerPort) + " is " +
                    std::string(text, length),
                __LINE__);
        soup_message_set_request(request, "text/plain", SOUP_MEMORY_COPY, text, length);
    }
    // After the session's own handler, which clears the status.
    g_signal_connect_after(request, "restarted", G_CALLBACK(onRestarted), nullptr);
    return request;
}

void SoupIpcConnection::onRestarted(SoupMessage* request, gpointer) {
    // libsoup sends a request again when a kept-alive connection closed
    // before any reply came (it takes "GET" for a request that may be
    // repeated), or to follow a redirect. The peer may already have acted on
    // the event, so it ends here as a failed exchange: with a status set, the
    // session finishes the request without sending it.
    const char* event = soup_message_headers_get_one(request->request_headers, "eventName");
    logError(std::string("Event ") + (event ? event : "") +
                 " is not sent again: its connection closed before a reply came",
             __LINE__);
    soup_message_set_status(request, SOUP_STATUS_IO_ERROR);
}

unsigned SoupIpcConnection::replyStatus(SoupMessage* request) {
    const unsigned status = request->status_code;
    if (status != SOUP_STATUS_OK && status != SOUP_STATUS_BAD_REQUEST) return status;
    // libsoup takes a header block cut at the end of a line, a chunked body
    // cut between chunks, and (on a connection the peer closes) a body
    // shorter than its declared length as complete. Only a declared length
    // that the body matches shows that the reply arrived whole; the
    // library's servers always declare it.
    SoupMessageHeaders* headers = request->response_headers;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        request->response_body->length == soup_message_headers_get_content_length(headers)) {
        return status;
    }
    const char* event = soup_message_headers_get_one(request->request_headers, "eventName");
    logError(std::string("Reply to event ") + (event ? event : "") + " ended before it was complete", __LINE__);
    return SOUP_STATUS_IO_ERROR;
}

std::unique_ptr<IpcMessage> SoupIpcConnection::convertResponse(SoupMessage* request, unsigned httpStatus) {
    const char* senderHeader = soup_message_headers_get_one(request->request_headers, "senderPort");
    const std::string sender = senderHeader ? senderHeader : "";
    if (httpStatus == SOUP_STATUS_OK) {
        SoupBuffer* body = soup_message_body_flatten(request->response_body);
        std::unique_ptr<IpcMessage> reply;
        if (body->length > std::numeric_limits<std::uint32_t>::max()) {
            // Cannot be described by a message length; treated as a failed exchange.
            soup_buffer_free(body);
            logError("Error! Failed to successfully send HTTP request to port: " + sender +
                         " and received soup status code: " + std::to_string(httpStatus) +
                         ", possible timeout error...please ensure receiver is listening to this event",
                     __LINE__);
            return emptyReply(IpcStatus::Failed);
        }
        if (body->length > 0) {
            logInfo("Response received with payload from port: " + sender + "," +
                        std::string(body->data, body->length),
                    __LINE__);
            reply = std::make_unique<ManagedIpcMessage>(body->data, static_cast<std::uint32_t>(body->length));
            reply->setStatus(IpcStatus::Payload);
        } else {
            reply = std::make_unique<ManagedIpcMessage>();
            reply->setStatus(IpcStatus::NoPayload);
        }
        soup_buffer_free(body);
        return reply;
    }
    if (httpStatus == SOUP_STATUS_BAD_REQUEST) {
        logError("Failed to send HTTP request to port: " + sender + ", please check that a valid request was sent",
                 __LINE__);
        return emptyReply(IpcStatus::NoPayload);
    }
    logError("Error! Failed to successfully send HTTP request to port: " + sender +
                 " and received soup status code: " + std::to_string(httpStatus) +
                 ", possible timeout error...please ensure receiver is listening to this event",
             __LINE__);
    return emptyReply(IpcStatus::Failed);
}

void SoupIpcConnection::onRequestStarted(SoupSession*, SoupMessage*, SoupSocket* socket, gpointer) {
    if (!socket) return;
    int fd = soup_socket_get_fd(socket);
    if (fd < 0) return;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void SoupIpcConnection::onAsyncResponse(SoupSession* session, SoupMessage* request, gpointer userData) {
    // Absent once the connection is gone; the send is then dropped.
    auto* callbacks = static_cast<SendCallbackMap*>(g_object_get_data(G_OBJECT(session), USER_DATA_KEY_SEND_CB_MAP));
    if (!callbacks) return;
    auto found = callbacks->find(GPOINTER_TO_UINT(userData));
    if (found == callbacks->end()) return;
    // Taken out before the call: the callback may send again (growing the
    // table) or release the connection that owns it.
    auto callback = std::move(found->second);
    callbacks->erase(found);
    try {
        std::unique_ptr<IpcMessage> reply = convertResponse(request, replyStatus(request));
        if (callback) callback(reply.get());
    } catch (const std::exception& e) {
        logError(std::string("Reply callback failed: ") + e.what(), __LINE__);
    } catch (...) {
        logError("Reply callback failed", __LINE__);
    }
}

}  // namespace PagoraIpc
