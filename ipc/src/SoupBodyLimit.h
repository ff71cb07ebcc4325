#pragma once

#include <libsoup/soup.h>

namespace PagoraIpc {

// The largest request body a messaging server takes, in bytes.
constexpr goffset kMaxRequestBody = 1024 * 1024;

// Makes `server` refuse every request whose body is larger than
// kMaxRequestBody with 413: a declared length is judged as soon as the
// headers are in, a chunked body as its chunks arrive. The rest of such a
// body is read and dropped, never kept, no handler runs, and the connection
// closes after the reply. Call once, on the thread that serves `server`,
// before it accepts.
void limitRequestBodies(SoupServer* server);

}  // namespace PagoraIpc
