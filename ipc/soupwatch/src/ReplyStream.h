#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstddef>

namespace soupwatch {

// An accepted socket as a connection for libsoup. libsoup writes a reply's
// head and its body apart; sent as they come, the head alone wakes the
// client, which finds half a reply and sleeps again. So the output stream of
// the connection gathers small writes (together up to 256 bytes) instead of
// sending them, and sends what it gathered in one write with the next write
// that would go past that, at a flush (libsoup closes every reply's body,
// which flushes) or close, or else before the loop of `sender` next waits.
// What the socket does not take at once goes out as it becomes writable.
// A close never drops what a write took: while the socket has not taken it
// all, the close lingers (the socket stays open, the loop sends the rest,
// then closes it) for `linger` of `sender` at most. Replaces holding the
// reply in the kernel, which costs two more system calls per reply.
GSocketConnection* gatheringConnection(GSocket* socket, GSource* sender);

// The source, attached to `context`, that sends what the connections of
// that loop gathered before the loop waits, and ends the lingering closes
// whose `linger` is over: one for all of them, as a source made and dropped
// with every connection costs the loop memory it keeps. Its owner ends it
// with endReplySender; the streams keep a reference.
GSource* replySender(GMainContext* context, std::chrono::milliseconds linger);

// Destroys `sender` and closes its lingering connections at once, dropping
// what they still held; releases the caller's reference.
void endReplySender(GSource* sender);

// The connections of `sender` whose close lingers; each still holds its
// descriptor.
std::size_t lingeringCloses(GSource* sender);

// Closes the lingering connection of `sender` nearest its end, dropping
// what it held; false when none lingers.
bool cutOldestLinger(GSource* sender);

// Closes at once the lingering connection of `sender` on descriptor `fd`,
// if there is one, dropping what it held.
void cutLinger(GSource* sender, int fd);

// All of these on the thread that runs the sender's context.

}  // namespace soupwatch
