#include "fakehttp/FakeHttp.h"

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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fakehttp {

namespace {

volatile sig_atomic_t stopRequested = 0;
sigset_t stopSignals;
sigset_t waitMask;  // the mask outside while stop signals are let through

void onStopSignal(int) { stopRequested = 1; }

}  // namespace

bool WriteAll(int fd, const std::string& text) {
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

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

Option FlagOption(const char* name, bool& flag) { return Option{name, &flag, nullptr}; }

Option TextOption(const char* name, std::string& value) {
    return Option{name, nullptr, [&value](const char* text) {
                      value = text;
                      return true;
                  }};
}

Option NumberOption(const char* name, long min, long max, long& value) {
    return Option{name, nullptr, [min, max, &value](const char* text) { return ParseNumber(text, min, max, value); }};
}

bool ParseOptions(int argc, char** argv, const std::vector<Option>& options) {
    const char* slash = std::strrchr(argv[0], '/');
    const char* program = slash != nullptr ? slash + 1 : argv[0];
    for (int i = 1; i < argc; ++i) {
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& candidate) { return std::strcmp(candidate.name, argv[i]) == 0; });
        if (option == options.end()) {
            std::fprintf(stderr, "%s: unknown option %s\n", program, argv[i]);
            return false;
        }
        if (option->flag != nullptr) {
            *option->flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", program, argv[i]);
            return false;
        }
        if (!option->take(argv[i + 1])) {
            std::fprintf(stderr, "%s: bad value for %s: %s\n", program, argv[i], argv[i + 1]);
            return false;
        }
        ++i;
    }
    return true;
}

bool HelpAsked(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

int ContentLengthRule(const std::string& name, const std::string& value, size_t& length) {
    if (name == "transfer-encoding") {
        return 411;
    }
    if (name == "content-length") {
        long parsed = 0;
        if (!ParseNumber(value.c_str(), 0, static_cast<long>(kMaxBody), parsed)) {
            return 413;
        }
        length = static_cast<size_t>(parsed);
    }
    return 0;
}

int OpenRecord(const char* program, const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program, path.c_str(), std::strerror(errno));
    }
    return fd;
}

const char* ReasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

std::string Response(int status, const char* contentType, const std::string& body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonFor(status) + "\r\n";
    if (contentType != nullptr) {
        head += std::string("Content-Type: ") + contentType + "\r\n";
    }
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool StopRequested() { return stopRequested != 0; }

bool Reader::line(std::string& out, size_t limit) {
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

bool Reader::take(size_t count, std::string& out) {
    if (!ensure(count)) {
        return false;
    }
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
}

bool Reader::skip(size_t count) {
    if (!ensure(count)) {
        return false;
    }
    buffer_.erase(0, count);
    return true;
}

bool Reader::ensure(size_t count) {
    while (buffer_.size() < count) {
        if (!fill()) {
            return false;
        }
    }
    return true;
}

bool Reader::fill() {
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

int ReadHeaders(Reader& reader, int fd, size_t headBytes,
                const std::function<int(const std::string& name, const std::string& value)>& onHeader) {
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
            return 0;
        }
        const auto colon = header.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = Lower(Trim(header.substr(0, colon)));
        const std::string value = Trim(header.substr(colon + 1));
        if (name == "expect" && Lower(value) == "100-continue") {
            WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        const int result = onHeader(name, value);
        if (result != 0) {
            return result;
        }
    }
}

StopsAllowed::StopsAllowed() { sigprocmask(SIG_SETMASK, &waitMask, nullptr); }

StopsAllowed::~StopsAllowed() { sigprocmask(SIG_BLOCK, &stopSignals, nullptr); }

Server::~Server() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool Server::Listen(const char* program, long port) {
    // The stop signals stay blocked except while waiting in ppoll() or
    // reading a request: one that arrived between the flag test and a
    // blocking accept() would otherwise leave the daemon waiting forever.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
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
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%ld: %s\n", program, port, std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

void Server::Announce() const {
    std::printf("port %u\n", port_);
    std::fflush(stdout);
}

void Server::Run(const std::function<After(int client)>& serve) {
    // Held connections turn readable when their client gives up.
    std::vector<int> held;
    while (!stopRequested) {
        std::vector<pollfd> ready;
        ready.push_back(pollfd{fd_, POLLIN, 0});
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
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;  // a client that went away
        }
        // A silent client must not hold the daemon forever.
        timeval timeout{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (serve(client) == After::Hold) {
            held.push_back(client);
        } else {
            close(client);
        }
    }
    for (int fd : held) {
        close(fd);
    }
}

int RunRecording(const char* program, const std::string& recordPath, long port, bool hold,
                 const std::function<std::unique_ptr<Exchange>()>& start) {
    int record = -1;
    {
        Server server;
        // The record is made only by a daemon that serves: one that cannot
        // listen (a busy port) must not leave an empty record that reads as
        // "no request came".
        if (!server.Listen(program, port)) {
            return 1;
        }
        if (!recordPath.empty()) {
            record = OpenRecord(program, recordPath);
            if (record < 0) {
                return 1;
            }
        }
        server.Announce();
        server.Run([&](int client) {
            const std::unique_ptr<Exchange> exchange = start();
            int status;
            {
                StopsAllowed stops;
                status = exchange->Read(client);
            }
            if (status < 0) {
                return Server::After::Close;
            }
            if (status == 0 && record >= 0) {
                WriteAll(record, exchange->RecordLine());
            }
            if (hold) {
                return Server::After::Hold;
            }
            WriteAll(client, exchange->Reply(status));
            return Server::After::Close;
        });
    }
    if (record >= 0) {
        close(record);
    }
    return 0;
}

}  // namespace fakehttp
