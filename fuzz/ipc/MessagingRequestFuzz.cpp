// One HTTP request to the messaging server, raw from the input: request
// line and headers up to the first blank line, then the body. libsoup's own
// header parser reads the head, as the server's socket does; a head it
// refuses never reaches the server's handler. What it accepts goes to the
// server's "/api" handler through the very callback libsoup calls, on a
// fresh server, so that every input meets the same state.
//
// The sender's port 4000 has a connection with handlers of every outcome;
// other ports get one through the new-connection callback, with the same
// handlers. Whatever the input, the answer is 200 or 501, a handler sees
// the whole body followed by a NUL byte, and an answer 200 carries exactly
// what the handler returned.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "FuzzCheck.h"
#include "PagoraIpc/IpcMessage.h"
#include "PagoraIpc/SoupIpcServer.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

using namespace PagoraIpc;

namespace {

constexpr int kKnownPeer = 4000;

// What the last handler saw and answered.
struct Observed {
    bool ran = false;
    std::string body;
    bool replied = false;
    std::string reply;
};
Observed g_observed;

std::unique_ptr<IpcMessage> remember(IpcMessage* message, std::unique_ptr<IpcMessage> reply) {
    if (reply != nullptr) {
        g_observed.replied = true;
        const std::uint8_t* bytes = reply->data();
        if (bytes != nullptr) g_observed.reply.assign(reinterpret_cast<const char*>(bytes), reply->length());
    }
    (void)message;
    return reply;
}

void see(IpcMessage* message) {
    g_observed.ran = true;
    const std::uint8_t* bytes = message->data();
    const std::uint32_t length = message->length();
    FUZZ_CHECK(bytes != nullptr || length == 0, "a body of some length has bytes");
    if (bytes != nullptr) {
        g_observed.body.assign(reinterpret_cast<const char*>(bytes), length);
        FUZZ_CHECK(bytes[length] == 0, "a NUL byte follows the body");
    }
}

void addHandlers(IpcConnection* connection) {
    connection->listenToEvent("echo", [](IpcMessage* in) {
        see(in);
        return remember(in, std::make_unique<ManagedIpcMessage>(in->data(), in->length()));
    });
    // Read as a C string, the way the menu reads its requests.
    connection->listenToEvent("text", [](IpcMessage* in) {
        see(in);
        const char* text = in->data() != nullptr ? reinterpret_cast<const char*>(in->data()) : "";
        return remember(in, std::make_unique<StringMessage>(text));
    });
    // A JSON-RPC style peer: the body is a document, the reply its text.
    connection->listenToEvent("json", [](IpcMessage* in) {
        see(in);
        std::string reply;
        try {
            const char* text = in->data() != nullptr ? reinterpret_cast<const char*>(in->data()) : "";
            reply = utils::json::JsonContainer::parseJson(text).toJson();
        } catch (const std::exception& e) {
            reply = e.what();
        }
        return remember(in, std::make_unique<StringMessage>(reply));
    });
    connection->listenToEvent("nothing", [](IpcMessage* in) {
        see(in);
        return remember(in, nullptr);
    });
    connection->listenToEvent("noBytes", [](IpcMessage* in) {
        see(in);
        return remember(in, std::make_unique<RawIpcMessage>(nullptr, 8));
    });
    connection->listenToEvent("throws", [](IpcMessage* in) -> std::unique_ptr<IpcMessage> {
        see(in);
        throw utils::Exception("handler failed");
    });
    connection->listenToEvent("throwsInt", [](IpcMessage* in) -> std::unique_ptr<IpcMessage> {
        see(in);
        throw 7;
    });
    connection->listenToEvent("emptyFunction", nullptr);
}

void copyHeader(const char* name, const char* value, gpointer target) {
    soup_message_headers_append(static_cast<SoupMessageHeaders*>(target), name, value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PagoraUtils::Logger::setFilePath("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The server reads the head up to the first blank line and keeps it
    // NUL-terminated for the parser; the rest is the body.
    std::size_t headEnd = std::string::npos;
    for (std::size_t at = input.find('\n'); at != std::string::npos; at = input.find('\n', at + 1)) {
        if (at + 1 < input.size() && input[at + 1] == '\n') {
            headEnd = at + 2;
            break;
        }
        if (at + 2 < input.size() && input[at + 1] == '\r' && input[at + 2] == '\n') {
            headEnd = at + 3;
            break;
        }
    }
    if (headEnd == std::string::npos) return 0;
    const std::string head = input.substr(0, headEnd);
    const std::string body = input.substr(headEnd);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
    char* method = nullptr;
    char* path = nullptr;
    SoupHTTPVersion version;
    const guint parsed = soup_headers_parse_request(head.c_str(), static_cast<int>(head.size()), headers, &method,
                                                    &path, &version);
    if (parsed != SOUP_STATUS_OK) {
        soup_message_headers_free(headers);
        return 0;
    }

    // The handler never reads the method. libsoup interns a message's
    // method for good, and GLib leaves a grown table of interned strings
    // behind on purpose, which LeakSanitizer would report after some
    // thousand distinct methods; a fixed one keeps the run clean.
    SoupURI* uri = soup_uri_new("http://127.0.0.1/api");
    SoupMessage* message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
    soup_uri_free(uri);
    g_free(method);
    g_free(path);
    soup_message_headers_foreach(headers, copyHeader, message->request_headers);
    soup_message_headers_free(headers);
    if (!body.empty()) soup_message_body_append(message->request_body, SOUP_MEMORY_COPY, body.data(), body.size());

    {
        SoupIpcServer server(0, false);
        addHandlers(server.createConnection(kKnownPeer).get());
        server.listen([](IpcConnection* connection) { addHandlers(connection); });
        g_observed = Observed();
        SoupIpcServer::serverHandlerCB(nullptr, message, "/api", nullptr, nullptr, &server);
    }

    const guint status = message->status_code;
    FUZZ_CHECK(status == SOUP_STATUS_OK || status == SOUP_STATUS_NOT_IMPLEMENTED, "the answer is 200 or 501");
    if (g_observed.ran) {
        FUZZ_CHECK(g_observed.body == body, "the handler sees the whole body");
    }
    if (status == SOUP_STATUS_OK) {
        FUZZ_CHECK(g_observed.replied, "200 only for a handler's reply");
        SoupBuffer* sent = soup_message_body_flatten(message->response_body);
        const std::string reply(sent->data, sent->length);
        soup_buffer_free(sent);
        FUZZ_CHECK(reply == g_observed.reply, "the answer carries the handler's reply");
    } else {
        FUZZ_CHECK(!g_observed.replied, "501 only without a reply");
    }
    g_object_unref(message);
    return 0;
}
