// A stand-in for the device's metrics daemon, for tests and development
// runs: listens on the loopback interface, appends the request line of every
// request to a file and answers each one with an empty reply.
//
//   fake-metricsd --record FILE [--port N] [--status CODE]
//
// --port 0 (the default) takes a free port. Once listening, the program
// prints "port N" on standard output. SIGTERM or SIGINT ends it.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Buffered reading from one connection.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Reads up to and including the next CRLF (or LF); false on end/error
    // or a line longer than `limit`.
    bool line(std::string& out, size_t limit) {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                out = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!out.empty() && out.back() == '\r') {
                    out.pop_back();
                }
                return true;
            }
            if (buffer_.size() > limit || !fill()) {
                return false;
            }
        }
    }

    bool skip(size_t count) {
        while (buffer_.size() < count) {
            if (!fill()) {
                return false;
            }
        }
        buffer_.erase(0, count);
        return true;
    }

private:
    bool fill() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR && !stopRequested) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
            return true;
        }
    }

    int fd_;
    std::string buffer_;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads one request; returns its request line, or "" when the request was
// unreadable. Answers "Expect: 100-continue" so that the client sends its
// body at once.
std::string readRequest(int fd) {
    Reader reader(fd);
    std::string requestLine;
    if (!reader.line(requestLine, kMaxHead)) {
        return "";
    }
    bool chunked = false;
    size_t contentLength = 0;
    size_t headBytes = requestLine.size();
    std::string header;
    for (;;) {
        if (!reader.line(header, kMaxHead)) {
            return "";
        }
        headBytes += header.size();
        if (headBytes > kMaxHead) {
            return "";
        }
        if (header.empty()) {
            break;
        }
        const auto colon = header.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = lower(trim(header.substr(0, colon)));
        const std::string value = lower(trim(header.substr(colon + 1)));
        if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) {
            chunked = true;
        } else if (name == "content-length") {
            contentLength = std::strtoul(value.c_str(), nullptr, 10);
        } else if (name == "expect" && value == "100-continue") {
            writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
    }
    if (chunked) {
        size_t total = 0;
        for (;;) {
            std::string sizeLine;
            if (!reader.line(sizeLine, 1024)) {
                return "";
            }
            const size_t size = std::strtoul(sizeLine.c_str(), nullptr, 16);
            if (size > kMaxBody - total) {  // checked before adding: a huge size must not wrap
                return "";
            }
            total += size;
            if (size == 0) {
                break;
            }
            if (!reader.skip(size + 2)) {  // data and its CRLF
                return "";
            }
        }
        std::string trailer;
        do {
            if (!reader.line(trailer, kMaxHead)) {
                return "";
            }
        } while (!trailer.empty());
    } else if (contentLength > 0) {
        if (contentLength > kMaxBody || !reader.skip(contentLength)) {
            return "";
        }
    }
    return requestLine;
}

const char* reasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

int usage() {
    std::fprintf(stderr, "usage: fake-metricsd --record FILE [--port N] [--status CODE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recordPath;
    long port = 0;
    long status = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--record") {
            recordPath = value;
        } else if (arg == "--port") {
            port = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || port < 0 || port > 65535) {
                return usage();
            }
        } else if (arg == "--status") {
            status = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || status < 100 || status > 599) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (recordPath.empty()) {
        return usage();
    }

    const int record = open(recordPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (record < 0) {
        std::fprintf(stderr, "fake-metricsd: cannot open %s: %s\n", recordPath.c_str(), std::strerror(errno));
        return 1;
    }

    // The stop signals stay blocked except while waiting in ppoll(): one
    // that arrived between the flag test and a blocking accept() would
    // otherwise leave the daemon waiting for a connection that never comes.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;  // no SA_RESTART: a read in progress must return
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Non-blocking, so that a client gone between ppoll() and accept()
    // cannot stall the loop; accepted sockets are blocking again.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 64) != 0) {
        std::fprintf(stderr, "fake-metricsd: cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("port %u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
    std::fflush(stdout);

    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(static_cast<int>(status)) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    while (!stopRequested) {
        pollfd ready{server, POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &waitMask) <= 0) {
            continue;  // a stop signal
        }
        const int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;  // a client that went away
        }
        // A silent client must not hold the daemon forever.
        timeval timeout{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // A stop may cut a slow request short.
        sigprocmask(SIG_SETMASK, &waitMask, nullptr);
        const std::string requestLine = readRequest(client);
        if (!requestLine.empty()) {
            // Written before the reply, so a client that got its answer
            // finds its line in the file.
            writeAll(record, requestLine + "\n");
            writeAll(client, reply);
        }
        close(client);
        sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    }
    close(server);
    close(record);
    return 0;
}
