#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tmd {
namespace testing {

// A local HTTP server for the transfer daemon's tests and for
// `ferrodock-cli serve`, which also serves the download service's fixture
// books. It listens on 127.0.0.1 only, at the given port or one the system
// picks, and answers from a thread of its own:
//   /<file>[?rate=N]             the file under the root with Content-Type
//                                (by extension; ".unknown" gives the type
//                                "application/x-unknown" that no registry
//                                knows), Content-Length, ETag (the
//                                quoted MD5 of the content) and
//                                Last-Modified; a matching If-None-Match, or
//                                without one a not-older If-Modified-Since,
//                                gives 304; rate=N sends N bytes per second
//   /status/<code>[?size=N]      that status with a text body (N bytes if given)
//   /redirect?to=<url>           302 to the given URL
//   /redirects/<n>/<file>        n redirects in a row, then the file
//   /throttle/<bytes/s>/<file>   the file, sent slowly in slices
//   /truncate/<file>             announces the whole file, sends half, closes
//   /unsized/<file>              no Content-Length: sends half the file, closes
//   /first/<n>/<file>            Content-Length n and the file's first n bytes
//   /chunked/<file>              the file in chunks, up to the last one, closes
//   /chunked-cut/<file>          the first half in a chunk, closes before the last
//   /hold/<file>                 sends half the file (with its Content-Type), the
//                                rest after releaseHeld() (until holdAgain())
// Every request is recorded with its headers, and with a record file also
// as one JSON line once answered: {"method", "path", "query",
// "If-None-Match", "If-Modified-Since" (null when absent), "status"}.
// Thread-safe.
class TestHttpServer {
public:
    struct Options {
        std::string root;
        int port = 0;            // 0: a free port
        std::string recordFile;  // empty: no record file
    };

    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        // The first value of a header, compared without case; empty if absent.
        std::string header(const std::string& name) const;
    };

    // Throws std::runtime_error when it cannot listen or open the record
    // file; the record file is made only once the server listens.
    explicit TestHttpServer(std::string root);
    explicit TestHttpServer(const Options& options);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

    std::vector<Request> requests() const;
    // False when fewer than `count` requests arrived by the deadline.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Lets every /hold/ answer, waiting or still to come, send the rest.
    void releaseHeld();
    // Holds the /hold/ answers again, as before the first releaseHeld():
    // those still to come and any that has not yet sent its rest.
    void holdAgain();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing
}  // namespace tmd
