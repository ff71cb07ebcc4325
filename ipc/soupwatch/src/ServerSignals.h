#pragma once

#include <libsoup/soup.h>

namespace soupwatch {

// libsoup declares the server's request signals without a marshaller of
// their own, so GLib calls each of their handlers through libffi, at every
// request. This gives them one that calls a handler directly when it is the
// only one; handlers connected afterwards use it. Once per process, before
// connecting; never fails (a signal not as expected keeps libffi).
void marshalServerSignalsDirectly();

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
