#pragma once

#include <libsoup/soup.h>

namespace soupwatch {

// libsoup hides the descriptor of a connection it was handed as a stream;
// the watch, which knows it, notes it on the connection's socket object.
// Both on the thread that serves the connection.
inline void noteDescriptor(SoupSocket* socket, int fd) {
    g_object_set_data(G_OBJECT(socket), "soupwatch-fd", GINT_TO_POINTER(fd + 1));
}

// The descriptor noted for `socket`; -1 when none was.
inline int descriptorOfSocket(SoupSocket* socket) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(socket), "soupwatch-fd")) - 1;
}

}  // namespace soupwatch
