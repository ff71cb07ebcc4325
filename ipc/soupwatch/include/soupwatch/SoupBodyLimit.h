#pragma once

#include <libsoup/soup.h>

#include "soupwatch/Log.h"

namespace soupwatch {

// Makes `server` refuse every request whose body is larger than `maxBody`
// bytes (0: a server that takes no body) with 413 and the connection closed,
// as soon as that is known: a declared length as soon as the headers are
// in (no "100 Continue" is sent for it), a chunked body as its chunks
// arrive, at once when no body is taken. Whatever an authentication domain
// made of the request, its body is not read on; no handler runs and nothing
// of the body is kept. After the reply, on a server that also has a
// SoupServerWatch, what the client still sends is read
// and dropped (up to 4 MiB, for 2 s at most, a few connections at a time),
// so that a client writing its body whole gets to read the 413 rather than a
// reset. Logs one line per refusal. Call once, on the thread
// that serves `server`, before it accepts; the server must be served by the
// main context that is the thread default of that thread.
void limitRequestBodies(SoupServer* server, goffset maxBody, LogSink log);

}  // namespace soupwatch
