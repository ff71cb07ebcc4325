#include "PagoraIpc/SoupIpcServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "soupwatch/SoupBodyLimit.h"
#include "soupwatch/SoupServerWatch.h"

namespace PagoraIpc {
namespace {

const char* const kTag = "SoupIpcServer";
constexpr int kLevel = 10;
constexpr int kErrorLevel = 12;
const char* const kApiPath = "/api";
// Connections made for an unknown sender go to this host: peers are local
// processes only.
const char* const kPeerAddress = "127.0.0.1";
// The largest request body taken, in bytes.
constexpr goffset kMaxRequestBody = 1024 * 1024;
// Longer than any event name of the system; a longer one is refused before
// it reaches the log, which lives in memory on the device.
constexpr size_t kMaxEventName = 256;

void logInfo(const std::string& text, int line) { PagoraUtils::Logger::logInfo(text, kTag, line, kLevel); }
void logWarn(const std::string& text, int line) { PagoraUtils::Logger::logWarn(text, kTag, line, kLevel); }
void logCritical(const std::string& text, int line) { PagoraUtils::Logger::logCritical(text, kTag, line, kLevel); }
void logError(const std::string& text, int line) { PagoraUtils::Logger::logError(text, kTag, line, kErrorLevel); }

void logWatch(soupwatch::Severity severity, const std::string& text, int line) {
    switch (severity) {
        case soupwatch::Severity::Info: logInfo(text, line); break;
        case soupwatch::Severity::Warn: logWarn(text, line); break;
        case soupwatch::Severity::Error: logError(text, line); break;
    }
}

// Outside text as the log takes it: its start, cut at a character
// boundary, and its size.
std::string cutForLog(const std::string& text) {
    constexpr size_t kLogged = 64;
    if (text.size() <= kLogged) return text;
    size_t cut = kLogged;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + " \xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
}

// "<head><event> at <port> from <sender>", built in one piece: two of these
// go out with every request.
std::string eventLine(const char* head, const std::string& event, const std::string& port,
                      const std::string& sender) {
    std::string line;
    line.reserve(std::strlen(head) + event.size() + port.size() + sender.size() + 10);
    line += head;
    line += event;
    line += " at ";
    line += port;
    line += " from ";
    line += sender;
    return line;
}

// Leading decimal digits, as atoi reads them, without its overflow.
int parsePort(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

SoupIpcServer::SoupIpcServer(int port, bool isThreaded) : SoupIpcServer(port, isThreaded, Timeouts()) {}

SoupIpcServer::SoupIpcServer(int port, bool isThreaded, const Timeouts& timeouts)
    : IpcServer(port), listenPort(port), peerIdle(timeouts.idle), threaded(isThreaded) {
    if (threaded) {
        serverContext = g_main_context_new();
        serverLoop = g_main_loop_new(serverContext, FALSE);
        // The listening socket attaches to the context current at listen time.
        g_main_context_push_thread_default(serverContext);
    }
    // A port outside the TCP range would be cut to 16 bits by the socket layer.
    SoupServer* server = port >= 0 && port <= 65535 ? soup_server_new(nullptr, nullptr) : nullptr;
    GError* error = nullptr;
    // Loopback only: events drive the UI, so no other host may send them.
    bool listening = server && soup_server_listen_local(server, static_cast<guint>(port),
                                                        SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (threaded) g_main_context_pop_thread_default(serverContext);
    if (error) g_error_free(error);
    if (!listening) {
        if (server) g_object_unref(server);
        logError("Can't start server" + std::to_string(port), __LINE__);
        return;
    }
    soupServer = server;

    GSList* listeners = soup_server_get_listeners(soupServer);
    for (GSList* item = listeners; item; item = item->next) {
        g_socket_set_option(G_SOCKET(item->data), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    }
    g_slist_free(listeners);

    // Bodies are held whole in memory before a handler sees them, so their
    // size is bounded first.
    soupwatch::limitRequestBodies(soupServer, kMaxRequestBody, logWatch);
    soup_server_add_handler(soupServer, kApiPath, serverHandlerCB, this, nullptr);
    // The context the listening socket was attached to.
    GMainContext* context = threaded ? g_main_context_ref(serverContext) : g_main_context_ref_thread_default();
    soupwatch::Limits limits;
    limits.request = timeouts.request;
    limits.idle = timeouts.idle;
    limits.acceptRetry = timeouts.acceptRetry;
    limits.emptyConnectWait = timeouts.emptyConnectWait;
    watch = std::make_unique<soupwatch::SoupServerWatch>(soupServer, context, limits, port, logWatch);
    g_main_context_unref(context);
    logInfo("Starting server on port " + std::to_string(port), __LINE__);

    if (threaded) {
        serverThread = std::thread([context = serverContext, loop = serverLoop] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    }
}

SoupIpcServer::~SoupIpcServer() {
    SoupIpcServer::close();
    if (serverLoop) g_main_loop_unref(serverLoop);
    if (serverContext) g_main_context_unref(serverContext);
}

bool SoupIpcServer::isListening() const { return soupServer != nullptr; }

void SoupIpcServer::close() {
    if (soupServer) {
        if (threaded) {
            // Queued on the loop's own context, so the quit cannot be lost
            // when the thread has not entered the loop yet.
            GSource* source = g_idle_source_new();
            g_source_set_callback(source, quitLoop, serverLoop, nullptr);
            g_source_attach(source, serverContext);
            g_source_unref(source);
            if (serverThread.joinable()) serverThread.join();
        }
        watch.reset();
        soup_server_disconnect(soupServer);
        soup_server_remove_handler(soupServer, kApiPath);
        for (const auto& entry : customHandlers) soup_server_remove_handler(soupServer, entry.first.c_str());
        try {
            logInfo("Terminating HTTP server at " + std::to_string(listenPort), __LINE__);
        } catch (...) {
        }
        g_object_unref(soupServer);
        soupServer = nullptr;
    }
}

std::shared_ptr<IpcConnection> SoupIpcServer::createConnection(int port) { return createConnection("localhost", port); }

std::shared_ptr<IpcConnection> SoupIpcServer::createConnection(const std::string& host, int port) {
    auto found = connections.find(port);
    if (found != connections.end()) return found->second;
    auto connection = std::make_shared<SoupIpcConnection>(listenPort, host, port, peerIdle);
    connections.emplace(port, connection);
    return connection;
}

void SoupIpcServer::listen(std::function<void(IpcConnection*)> callback) { newConnectionCallback = std::move(callback); }

void SoupIpcServer::registerCustomHandler(std::string path, SoupServerCallback handler, void* userData) {
    if (customHandlers.count(path)) return;
    customHandlers.emplace(path, handler);
    if (soupServer) soup_server_add_handler(soupServer, path.c_str(), handler, userData, nullptr);
}

void SoupIpcServer::serverHandlerCB(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*,
                                    gpointer userData) {
    auto* self = static_cast<SoupIpcServer*>(userData);
    // One write for the request's lines, the handler's own among them.
    PagoraUtils::Logger::LineBatch batch;
    try {
        self->handleRequest(msg);
    } catch (const std::exception& e) {
        // Nothing may escape into libsoup; the sender sees the event as unhandled.
        try {
            logError(std::string("Event handler failed: ") + e.what(), __LINE__);
            logError("Unable to handle event... likely couldn't find a connection to handle event, or HTTP request "
                     "was not formed correctly",
                     __LINE__);
        } catch (...) {
        }
        soup_message_set_status(msg, SOUP_STATUS_NOT_IMPLEMENTED);
    } catch (...) {
        try {
            logError("Event handler failed", __LINE__);
            logError("Unable to handle event... likely couldn't find a connection to handle event, or HTTP request "
                     "was not formed correctly",
                     __LINE__);
        } catch (...) {
        }
        soup_message_set_status(msg, SOUP_STATUS_NOT_IMPLEMENTED);
    }
}

void SoupIpcServer::handleRequest(SoupMessage* msg) {
    const char* eventHeader = soup_message_headers_get_one(msg->request_headers, "eventName");
    const char* senderHeader = soup_message_headers_get_one(msg->request_headers, "senderPort");
    bool formed = eventHeader && senderHeader;
    if (!formed) logError("HTTP request was not formed correctly", __LINE__);
    if (formed && std::strlen(eventHeader) > kMaxEventName) {
        // Refused as any event that is not handled: a sender reads 501 as
        // a failure, but a 400 as a handled event with an empty reply.
        logError("HTTP request was not formed correctly: event name " + cutForLog(eventHeader), __LINE__);
        formed = false;
    }

    if (formed) {
        const std::string eventName = eventHeader;
        const std::string senderText = senderHeader;
        int peerPort = parsePort(senderHeader);
        const std::string portText = std::to_string(listenPort);
        logCritical(eventLine("Received event: ", eventName, portText, senderText), __LINE__);

        std::shared_ptr<SoupIpcConnection> connection;
        auto found = connections.find(peerPort);
        if (found != connections.end()) {
            connection = found->second;
        } else if (!newConnectionCallback || peerPort <= 0 || peerPort > 65535) {
            // No connection is made for a port no peer can listen on.
            logWarn("Failed to handle HTTP event...please ensure that a listener to port: " + senderText +
                        " with event name : " + eventName + " has been registered",
                    __LINE__);
        } else {
            createConnection(kPeerAddress, peerPort);
            auto made = connections.find(peerPort);
            if (made != connections.end()) connection = made->second;
            // A copy runs: the callback may replace itself through listen().
            auto callback = newConnectionCallback;
            if (connection) callback(connection.get());
        }

        if (connection) {
            // Flattening leaves a NUL after the last byte, so a handler may
            // read the body as a C string even when the sender left it out.
            SoupBuffer* body = soup_message_body_flatten(msg->request_body);
            std::unique_ptr<SoupBuffer, void (*)(SoupBuffer*)> bodyOwner(body, soup_buffer_free);
            if (body->length > std::numeric_limits<std::uint32_t>::max()) {
                logError("HTTP request was not formed correctly", __LINE__);
            } else {
                auto request = std::make_shared<RawIpcMessage>(
                    reinterpret_cast<std::uint8_t*>(const_cast<char*>(body->data)),
                    static_cast<std::uint32_t>(body->length));
                std::shared_ptr<IpcMessage> reply = connection->handleEvent(eventName, request.get());
                if (reply) {
                    logCritical(eventLine("Successfully handled HTTP event: ", eventName, portText, senderText),
                                __LINE__);
                    const std::uint8_t* bytes = reply->data();
                    std::uint32_t length = bytes ? reply->length() : 0;
                    soup_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY,
                                              length > 0 ? reinterpret_cast<const char*>(bytes) : "", length);
                    soup_message_set_status(msg, SOUP_STATUS_OK);
                    return;
                }
                logWarn("Failed to handle event " + eventName + "...likely not registered from receiver ", __LINE__);
            }
        }
    }
    logError("Unable to handle event... likely couldn't find a connection to handle event, or HTTP request was not "
             "formed correctly",
             __LINE__);
    soup_message_set_status(msg, SOUP_STATUS_NOT_IMPLEMENTED);
}

}  // namespace PagoraIpc
