#pragma once

#include <gio/gio.h>

namespace soupwatch {

// An accepted socket as a connection for libsoup. libsoup writes a reply's
// head and its body apart; sent as they come, the head alone wakes the
// client, which finds half a reply and sleeps again. So the output stream of
// the connection gathers small writes (together up to 256 bytes) instead of
// sending them, and sends what it gathered in one write with the next write
// that would go past that, at a flush (libsoup closes every reply's body,
// which flushes) or close, or else before the loop of `sender` next waits.
// What the socket does not take at once goes out as it becomes writable.
// Replaces holding the reply in the kernel, which costs two more system
// calls per reply.
GSocketConnection* gatheringConnection(GSocket* socket, GSource* sender);

// The source, attached to `context`, that sends what the connections of
// that loop gathered before the loop waits: one for all of them, as a
// source made and dropped with every connection costs the loop memory it
// keeps. Its owner destroys it; the streams keep a reference.
GSource* replySender(GMainContext* context);

}  // namespace soupwatch
