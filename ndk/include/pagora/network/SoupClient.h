#pragma once

#include "pagora/network/HttpClient.h"

#include <mutex>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GMainContext GMainContext;

namespace pagora {
namespace network {

// HttpClient on libsoup 2.4, plain HTTP only. Every post has its own
// session, and so its own connection, closed when the post returns; the
// calling thread waits for the whole exchange, at most kTimeoutMs.
// Thread-safe: posts from several threads run independently, and abort may
// come from any thread.
//
// The request is the one the metrics daemon has always received:
//   POST <path and query> HTTP/1.1, Host, "Accept: */*",
//   "Transfer-Encoding: chunked", the caller's header, "Expect: 100-continue",
//   then the body as one chunk (none when it is empty) and the final chunk.
// A reply body is copied to standard output.
class SoupClient : public HttpClient {
public:
    // Results when no reply was obtained. The numbers are those that
    // callers and logs have always shown for these failures (libcurl's).
    static constexpr long kUnsupportedProtocol = 1;  // not an http:// URL
    static constexpr long kFailedInit = 2;           // no session or request could be made
    static constexpr long kMalformedUrl = 3;
    static constexpr long kCouldntResolveHost = 6;
    static constexpr long kCouldntConnect = 7;       // refused, unreachable
    static constexpr long kWeirdServerReply = 8;     // not an HTTP reply
    static constexpr long kPartialReply = 18;        // the reply's body ended early
    static constexpr long kTimedOut = 28;            // no full reply within kTimeoutMs
    static constexpr long kAborted = 42;             // ended by abort()
    static constexpr long kGotNothing = 52;          // the connection ended before a reply
    static constexpr long kRecvError = 56;           // the connection failed, reset for one

    // The daemon is local and answers at once; one that hangs must not hold
    // the posting thread, and the records waiting behind it, for good.
    static constexpr unsigned kTimeoutMs = 2000;

    SoupClient() = default;
    // No post may be in flight.
    ~SoupClient() override = default;

    SoupClient(const SoupClient&) = delete;
    SoupClient& operator=(const SoupClient&) = delete;

    // Posts `body` (null counts as empty) to `url` with `header`
    // ("Name: value"; a line without ":" is left out). Returns the reply's
    // HTTP status, or one of the results above.
    long post(std::string url, std::string header, const char* body) override;
    // A post in flight ends on its own thread as soon as that thread sees
    // the abort; one that got its whole reply first keeps its status.
    void abort() override;

private:
    struct InFlight {
        GMainContext* context;
        GCancellable* cancellable;
    };

    // Whether the post may start; it is then known to abort() until done.
    bool enter(GMainContext* context, GCancellable* cancellable);
    void leave(GCancellable* cancellable);

    std::mutex mutex_;
    bool aborted_ = false;
    std::vector<InFlight> inFlight_;
};

}  // namespace network
}  // namespace pagora
