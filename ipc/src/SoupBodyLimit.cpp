#include "SoupBodyLimit.h"

#include <string>

#include "PagoraUtils/Logger.h"

namespace PagoraIpc {
namespace {

const char* const kTag = "SoupIpcServer";
constexpr int kErrorLevel = 12;
// Object-data key of the bytes of a chunked body seen so far.
const char* const kReceivedKey = "pagora-body-received";

// libsoup skips every callback after a status is set, the handler included.
void refuse(SoupMessage* msg, goffset length) {
    if (msg->status_code != 0) {
        return;
    }
    soup_message_set_status(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
    soup_message_headers_replace(msg->response_headers, "Connection", "close");
    soup_message_body_set_accumulate(msg->request_body, FALSE);
    soup_message_body_truncate(msg->request_body);
    try {
        PagoraUtils::Logger::logError("Request body of " + std::to_string(length) + " bytes refused, the limit is " +
                                          std::to_string(kMaxRequestBody),
                                      kTag, __LINE__, kErrorLevel);
    } catch (...) {
    }
}

void onGotChunk(SoupMessage* msg, SoupBuffer* chunk, gpointer) {
    if (msg->status_code != 0) {
        return;
    }
    auto received = static_cast<goffset>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(msg), kReceivedKey)));
    received += static_cast<goffset>(chunk->length);
    g_object_set_data(G_OBJECT(msg), kReceivedKey, GSIZE_TO_POINTER(static_cast<gsize>(received)));
    if (received > kMaxRequestBody) {
        refuse(msg, received);
    }
}

void onGotHeaders(SoupMessage* msg, gpointer) {
    if (msg->status_code != 0) {
        return;
    }
    if (soup_message_headers_get_encoding(msg->request_headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        const goffset declared = soup_message_headers_get_content_length(msg->request_headers);
        if (declared > kMaxRequestBody) {
            refuse(msg, declared);
        }
        return;
    }
    // No length up front: count the chunks as they come.
    g_signal_connect(msg, "got-chunk", G_CALLBACK(onGotChunk), nullptr);
}

void onRequestStarted(SoupServer*, SoupMessage* msg, SoupClientContext*, gpointer) {
    g_signal_connect(msg, "got-headers", G_CALLBACK(onGotHeaders), nullptr);
}

}  // namespace

void limitRequestBodies(SoupServer* server) {
    g_signal_connect(server, "request-started", G_CALLBACK(onRequestStarted), nullptr);
}

}  // namespace PagoraIpc
