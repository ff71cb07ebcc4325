#pragma once

#include <chrono>

namespace PagoraIpc {

// How long a kept-alive connection between two peers of this library lives,
// from both ends. They are named together because one depends on the
// other: a server closes a connection that stays idle too long, and a
// client that sent an event on it just then would lose the event (the
// connection closes before the reply, and an event is never sent twice).
// So a client stops reusing a connection well before the server may close
// it, and the server's limit is always the larger.
namespace KeepAlive {

// The server closes a kept-alive connection whose next request has not
// arrived this long after its reply.
constexpr std::chrono::milliseconds kServerIdle{std::chrono::seconds(60)};

// A client sends on a kept-alive connection only within this long of the
// start of the request that last used it, and on a new connection after
// that. Its clock starts before the server's (the server's starts once it
// has the request and has answered it), so the half that is left is what a
// send may take from the client's look at the clock to its bytes reaching
// the server: a whole session time-out and far more.
constexpr std::chrono::milliseconds clientReuseLimit(std::chrono::milliseconds serverIdle) { return serverIdle / 2; }

static_assert(clientReuseLimit(kServerIdle) < kServerIdle, "a client must give up a connection before its server");

}  // namespace KeepAlive
}  // namespace PagoraIpc
