// The loopback HTTP skeleton of the fake daemons (fake-reader,
// fake-catalogd, fake-metricsd): stop signals, the listening socket and its
// "port N" line, the accept loop with held (stalled) connections, request
// reading, and the main loop of a daemon that records its requests.
// One server per process: the stop signals are process-wide.
#ifndef FAKEHTTP_FAKEHTTP_H
#define FAKEHTTP_FAKEHTTP_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// One option of a daemon's command line: a lone flag, which sets `flag`, or
// a name followed by a value, which goes to `take` (false: a bad value).
struct Option {
    const char* name;
    bool* flag;
    std::function<bool(const char* value)> take;
};

Option FlagOption(const char* name, bool& flag);
Option TextOption(const char* name, std::string& value);
// A whole decimal number in [min, max].
Option NumberOption(const char* name, long min, long max, long& value);

// Reads argv[1..] against `options`; false for an unknown option, a missing
// value or a value its option refused, after saying which on standard error
// ("<program>: unknown option X").
bool ParseOptions(int argc, char** argv, const std::vector<Option>& options);

// Whether the command line is "--help" or "-h" alone, which a daemon answers
// with its usage on standard output and status 0.
bool HelpAsked(int argc, char** argv);

// The header rule of a request whose body comes with a Content-Length (what
// curl and the device's clients send), for ReadHeaders: 411 for
// Transfer-Encoding, 413 for a length that is not a whole number up to
// kMaxBody; otherwise 0, with a Content-Length kept in `length`.
int ContentLengthRule(const std::string& name, const std::string& value, std::size_t& length);

// Opens (creates) the record file for appending; prints
// "<program>: cannot open FILE: ERROR" and returns -1 on failure.
int OpenRecord(const char* program, const std::string& path);

const char* ReasonFor(int status);

// A whole reply that closes the connection; without a Content-Type header
// when `contentType` is null.
std::string Response(int status, const char* contentType, const std::string& body);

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

    // Takes SIGTERM and SIGINT as stop requests and listens on
    // 127.0.0.1:`port` (0: a free port). On failure prints "<program>: cannot
    // listen on 127.0.0.1:PORT: ERROR" and returns false.
    bool Listen(const char* program, long port);
    // Prints "port N" on standard output, N the port listened on: the sign
    // that the server serves, for whoever started it.
    void Announce() const;

    // Until a stop request: accepts each connection (blocking, with 10 s
    // timeouts) and hands it to `serve`, which runs with stop signals held
    // back unless it allows them. Close: the connection is closed at once.
    // Hold: it stays open, unanswered, until its client closes or the
    // server stops.
    void Run(const std::function<After(int client)>& serve);

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// One request of a daemon that records what it gets, from reading to reply.
class Exchange {
public:
    virtual ~Exchange() = default;

    // Reads the request from `client`, with stop signals allowed (a stop may
    // cut a slow request short). Returns 0, the status to answer an
    // unreadable request with, or -1 to close the connection with nothing
    // recorded or answered.
    virtual int Read(int client) = 0;
    // The line appended to the record file after a read that returned 0.
    virtual std::string RecordLine() const = 0;
    // The whole reply to a request whose read returned `status`.
    virtual std::string Reply(int status) const = 0;
};

// The main loop of such a daemon: listens on 127.0.0.1:`port`, then opens
// the record file `recordPath` (none when empty), announces the port and,
// until a stop request, handles each connection with a fresh Exchange from
// `start`. A daemon that cannot listen leaves no record file behind, and one
// that cannot open its record announces nothing. A request's line is
// recorded before its reply is written, so a client that got its answer
// finds its line in the file. With `hold`, requests are recorded and never
// answered: each connection stays open until its client closes or the
// daemon stops. Returns the program's exit status: 1 when the socket or the
// record file cannot be opened (the reason printed as Server::Listen and
// OpenRecord do), else 0.
int RunRecording(const char* program, const std::string& recordPath, long port, bool hold,
                 const std::function<std::unique_ptr<Exchange>()>& start);

}  // namespace fakehttp

#endif  // FAKEHTTP_FAKEHTTP_H
