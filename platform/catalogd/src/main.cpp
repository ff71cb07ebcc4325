// A stand-in for the device's local catalog service, for tests and
// development runs: listens on the loopback interface and answers catalog
// queries and changes over a set of entries held in memory.
//
//   fake-catalogd --entries FILE --token-file FILE [--port N] [--record FILE] [--stall]
//
// FILE of --entries: a JSON array of entry objects. Every request must carry
// the header "AuthToken" with the content of the token file (read afresh for
// each request, trailing CR and LF removed), else it is answered 401.
// --record appends one JSON line per request: {"path", "token" (as received,
// null when absent), "body"}. --stall records requests and never answers.
// --port 0 (the default) takes a free port. Once listening, the program
// prints "port N" on standard output. SIGTERM or SIGINT ends it.

#include <arpa/inet.h>
#include <cJSON.h>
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Catalog.h"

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

struct Request {
    std::string method;
    std::string path;
    bool hasToken = false;
    std::string token;
    std::string body;
};

// Buffered reading from one connection.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Up to the next LF (a CR before it dropped); false on end, error or a
    // line longer than `limit`.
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

    bool take(size_t count, std::string& out) {
        while (buffer_.size() < count) {
            if (!fill()) {
                return false;
            }
        }
        out = buffer_.substr(0, count);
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

// Reads one request with a Content-Length body (what libcurl and curl send
// for a posted text). Returns 0, or the status to answer an unreadable one
// with (-1: the connection is gone, answer nothing).
int readRequest(int fd, Request& request) {
    Reader reader(fd);
    std::string requestLine;
    if (!reader.line(requestLine, kMaxHead)) {
        return -1;
    }
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace == std::string::npos ? 0 : firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
        return 400;
    }
    request.method = requestLine.substr(0, firstSpace);
    request.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    size_t contentLength = 0;
    size_t headBytes = requestLine.size();
    std::string header;
    for (;;) {
        if (!reader.line(header, kMaxHead)) {
            return -1;
        }
        headBytes += header.size();
        if (headBytes > kMaxHead) {
            return 431;
        }
        if (header.empty()) {
            break;
        }
        const auto colon = header.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = lower(trim(header.substr(0, colon)));
        const std::string value = trim(header.substr(colon + 1));
        if (name == "authtoken") {
            request.hasToken = true;
            request.token = value;
        } else if (name == "transfer-encoding") {
            return 411;
        } else if (name == "content-length") {
            char* end = nullptr;
            const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || length > kMaxBody) {
                return 413;
            }
            contentLength = static_cast<size_t>(length);
        } else if (name == "expect" && lower(value) == "100-continue") {
            writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
    }
    if (contentLength > 0 && !reader.take(contentLength, request.body)) {
        return -1;
    }
    return 0;
}

bool readExpectedToken(const std::string& path, std::string& token) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    token.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) {
        token.pop_back();
    }
    return !token.empty();
}

std::string recordLine(const Request& request) {
    cJSON* line = cJSON_CreateObject();
    cJSON_AddStringToObject(line, "path", request.path.c_str());
    if (request.hasToken) {
        cJSON_AddStringToObject(line, "token", request.token.c_str());
    } else {
        cJSON_AddNullToObject(line, "token");
    }
    cJSON_AddStringToObject(line, "body", request.body.c_str());
    char* text = cJSON_PrintUnformatted(line);
    std::string out = text != nullptr ? std::string(text) + "\n" : std::string();
    cJSON_free(text);
    cJSON_Delete(line);
    return out;
}

const char* reasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Status";
    }
}

std::string response(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

catalogd::Reply answer(catalogd::Catalog& catalog, const Request& request, const std::string& tokenFile) {
    std::string expected;
    if (!request.hasToken || !readExpectedToken(tokenFile, expected) || request.token != expected) {
        return catalogd::Reply{401, "{\"error\":\"unauthorized\"}"};
    }
    if (request.path != "/query" && request.path != "/change") {
        return catalogd::Reply{404, "{\"error\":\"not found\"}"};
    }
    if (request.method != "POST") {
        return catalogd::Reply{405, "{\"error\":\"POST only\"}"};
    }
    return request.path == "/query" ? catalog.Query(request.body) : catalog.Change(request.body);
}

int usage() {
    std::fprintf(stderr, "usage: fake-catalogd --entries FILE --token-file FILE [--port N] [--record FILE] [--stall]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string entriesPath;
    std::string tokenFile;
    std::string recordPath;
    long port = 0;
    bool stall = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stall") {
            stall = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--entries") {
            entriesPath = value;
        } else if (arg == "--token-file") {
            tokenFile = value;
        } else if (arg == "--record") {
            recordPath = value;
        } else if (arg == "--port") {
            port = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || port < 0 || port > 65535) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (entriesPath.empty() || tokenFile.empty()) {
        return usage();
    }

    catalogd::Catalog catalog;
    {
        std::ifstream in(entriesPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (!in || !catalog.Load(text, error)) {
            std::fprintf(stderr, "fake-catalogd: cannot use %s: %s\n", entriesPath.c_str(),
                         in ? error.c_str() : "cannot read it");
            return 1;
        }
    }
    int record = -1;
    if (!recordPath.empty()) {
        record = open(recordPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (record < 0) {
            std::fprintf(stderr, "fake-catalogd: cannot open %s: %s\n", recordPath.c_str(), std::strerror(errno));
            return 1;
        }
    }

    // The stop signals stay blocked except while waiting in ppoll() or
    // reading a request: one that arrived between the flag test and a
    // blocking accept() would otherwise leave the daemon waiting forever.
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
        std::fprintf(stderr, "fake-catalogd: cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("port %u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
    std::fflush(stdout);

    // Stalled connections stay open, unanswered, until their client gives
    // up (they turn readable at its close) or the daemon stops.
    std::vector<int> held;
    while (!stopRequested) {
        std::vector<pollfd> ready;
        ready.push_back(pollfd{server, POLLIN, 0});
        for (int fd : held) {
            ready.push_back(pollfd{fd, POLLIN, 0});
        }
        if (ppoll(ready.data(), ready.size(), nullptr, &waitMask) <= 0) {
            continue;  // a stop signal
        }
        for (size_t i = 1; i < ready.size(); ++i) {
            if (ready[i].revents != 0) {
                close(ready[i].fd);
                held.erase(std::find(held.begin(), held.end(), ready[i].fd));
            }
        }
        if ((ready[0].revents & POLLIN) == 0) {
            continue;
        }
        const int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;  // a client that went away
        }
        // A silent client must not hold the daemon forever.
        timeval timeout{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sigprocmask(SIG_SETMASK, &waitMask, nullptr);  // a stop may cut a slow request short
        Request request;
        const int status = readRequest(client, request);
        sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
        if (status < 0) {
            close(client);
            continue;
        }
        // Recorded before the reply, so a client that got its answer finds
        // its line in the file.
        if (status == 0 && record >= 0) {
            writeAll(record, recordLine(request));
        }
        if (stall) {
            held.push_back(client);
            continue;
        }
        const catalogd::Reply reply = status == 0 ? answer(catalog, request, tokenFile)
                                                  : catalogd::Reply{status, "{\"error\":\"bad request\"}"};
        writeAll(client, response(reply.status, reply.body));
        close(client);
    }
    for (int fd : held) {
        close(fd);
    }
    close(server);
    if (record >= 0) {
        close(record);
    }
    return 0;
}
