// The loopback HTTP skeleton of the fake daemons (fake-catalogd,
// fake-metricsd): stop signals, the listening socket and its "port N" line,
// the accept loop with held (stalled) connections, and request reading.
// One server per process: the stop signals are process-wide.
#ifndef FAKEHTTP_FAKEHTTP_H
#define FAKEHTTP_FAKEHTTP_H

#include <cstddef>
#include <functional>
#include <string>

namespace fakehttp {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

// Writes all of `text`; false once the descriptor fails.
bool WriteAll(int fd, const std::string& text);

std::string Lower(std::string text);
// Without leading and trailing blanks and tabs.
std::string Trim(const std::string& text);

// A whole decimal number in [min, max]; false for anything else.
bool ParseNumber(const char* text, long min, long max, long& out);

// Opens (creates) the record file for appending; prints
// "<program>: cannot open FILE: ERROR" and returns -1 on failure.
int OpenRecord(const char* program, const std::string& path);

const char* ReasonFor(int status);

// True once SIGTERM or SIGINT came.
bool StopRequested();

// Buffered reading from one connection; a stop signal ends a read.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Up to the next LF (a CR before it dropped); false on end, error or a
    // line longer than `limit`.
    bool line(std::string& out, std::size_t limit);
    // The next `count` bytes.
    bool take(std::size_t count, std::string& out);
    bool skip(std::size_t count);

private:
    bool ensure(std::size_t count);
    bool fill();

    int fd_;
    std::string buffer_;
};

// Reads the header lines up to the blank one, after a request line of
// `headBytes` bytes. Each header goes to `onHeader` with its name in lower
// case and its value trimmed; "Expect: 100-continue" is answered at once, so
// that the client sends its body. Returns 0, -1 when the connection is gone,
// 431 when the head grows past kMaxHead, or the first non-zero result of
// `onHeader` (reading stops there).
int ReadHeaders(Reader& reader, int fd, std::size_t headBytes,
                const std::function<int(const std::string& name, const std::string& value)>& onHeader);

// While one lives, a stop signal may interrupt what the thread does (a slow
// request is cut short); otherwise stop signals wait for the next poll.
class StopsAllowed {
public:
    StopsAllowed();
    ~StopsAllowed();
    StopsAllowed(const StopsAllowed&) = delete;
    StopsAllowed& operator=(const StopsAllowed&) = delete;
};

class Server {
public:
    enum class After { Close, Hold };

    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Takes SIGTERM and SIGINT as stop requests, listens on 127.0.0.1:`port`
    // (0: a free port) and prints "port N" on standard output. On failure
    // prints "<program>: cannot listen on 127.0.0.1:PORT: ERROR" and returns
    // false.
    bool Listen(const char* program, long port);

    // Until a stop request: accepts each connection (blocking, with 10 s
    // timeouts) and hands it to `serve`, which runs with stop signals held
    // back unless it allows them. Close: the connection is closed at once.
    // Hold: it stays open, unanswered, until its client closes or the
    // server stops.
    void Run(const std::function<After(int client)>& serve);

private:
    int fd_ = -1;
};

}  // namespace fakehttp

#endif  // FAKEHTTP_FAKEHTTP_H
