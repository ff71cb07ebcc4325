#pragma once

#include "lumetrace/ObserverState.h"

#include <string>

// The report's HTTP server: "/clear" empties the event list (200, empty
// body); every other path answers the report page (200, "text/html").

// Listens on 127.0.0.1:`port` and starts the server thread, which runs the
// server's own main context for the life of the process and is stored in
// state->serverThread. Returns false, with nothing started and the reason
// in *error, when the port is outside 1..65535 or cannot be listened on.
// Call once, from the main thread, before recording is switched on.
bool startReportServer(ObserverState* state, int port, std::string* error);
