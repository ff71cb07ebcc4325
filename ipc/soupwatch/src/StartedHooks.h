#pragma once

#include <libsoup/soup.h>

namespace soupwatch {

// What runs as a request starts on a server.
using StartedHook = void (*)(SoupServer* server, SoupMessage* msg, SoupClientContext* client, gpointer data);

// Adds `hook` to those that run, in the order they were added, as each
// request starts on `server`. They run from one handler of
// "request-started", so that the signal keeps its single handler and
// GLib's fast path to it. `destroy`, when given, frees `data` once the hook
// is removed or the server goes.
void addStartedHook(SoupServer* server, StartedHook hook, gpointer data, GDestroyNotify destroy);
// Removes the hook added with the same function and data, if any.
void removeStartedHook(SoupServer* server, StartedHook hook, gpointer data);

}  // namespace soupwatch
