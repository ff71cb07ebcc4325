#pragma once

// A bare libsoup server on loopback, as the connection-watch tests run one.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

// Makes `server` listen on a port of the kernel's choosing on 127.0.0.1;
// the port, or 0, having failed the test, when it cannot listen.
inline int listenOnLoopback(SoupServer* server) {
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        ADD_FAILURE() << "listen: " << error->message;
        g_error_free(error);
        return 0;
    }
    GSList* uris = soup_server_get_uris(server);
    const int port = uris ? static_cast<int>(soup_uri_get_port(static_cast<SoupURI*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
    return port;
}
