// A stand-in for the device's metrics daemon, for tests and development
// runs: listens on the loopback interface, appends the request line of every
// request to a file and answers each one with an empty reply.
//
//   fake-metricsd --record FILE [--port N] [--status CODE]
//
// --port 0 (the default) takes a free port. Once listening, the program
// prints "port N" on standard output. SIGTERM or SIGINT ends it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakehttp/FakeHttp.h"

namespace {

// Reads one request; returns its request line, or "" when the request was
// unreadable. Answers "Expect: 100-continue" so that the client sends its
// body at once.
std::string readRequest(int fd) {
    fakehttp::Reader reader(fd);
    std::string requestLine;
    if (!reader.line(requestLine, fakehttp::kMaxHead)) {
        return "";
    }
    bool chunked = false;
    size_t contentLength = 0;
    const int status = fakehttp::ReadHeaders(reader, fd, requestLine.size(), [&](const std::string& name, const std::string& value) {
        if (name == "transfer-encoding" && fakehttp::Lower(value).find("chunked") != std::string::npos) {
            chunked = true;
        } else if (name == "content-length") {
            contentLength = std::strtoul(value.c_str(), nullptr, 10);
        }
        return 0;
    });
    if (status != 0) {
        return "";
    }
    if (chunked) {
        size_t total = 0;
        for (;;) {
            std::string sizeLine;
            if (!reader.line(sizeLine, 1024)) {
                return "";
            }
            const size_t size = std::strtoul(sizeLine.c_str(), nullptr, 16);
            if (size > fakehttp::kMaxBody - total) {  // checked before adding: a huge size must not wrap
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
            if (!reader.line(trailer, fakehttp::kMaxHead)) {
                return "";
            }
        } while (!trailer.empty());
    } else if (contentLength > 0) {
        if (contentLength > fakehttp::kMaxBody || !reader.skip(contentLength)) {
            return "";
        }
    }
    return requestLine;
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
        if (arg == "--record") {
            recordPath = value;
        } else if (arg == "--port") {
            if (!fakehttp::ParseNumber(value, 0, 65535, port)) {
                return usage();
            }
        } else if (arg == "--status") {
            if (!fakehttp::ParseNumber(value, 100, 599, status)) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (recordPath.empty()) {
        return usage();
    }

    const int record = fakehttp::OpenRecord("fake-metricsd", recordPath);
    if (record < 0) {
        return 1;
    }

    fakehttp::Server server;
    if (!server.Listen("fake-metricsd", port)) {
        return 1;
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + fakehttp::ReasonFor(static_cast<int>(status)) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.Run([&](int client) {
        fakehttp::StopsAllowed stops;  // a stop may cut a slow request short
        const std::string requestLine = readRequest(client);
        if (!requestLine.empty()) {
            // Written before the reply, so a client that got its answer
            // finds its line in the file.
            fakehttp::WriteAll(record, requestLine + "\n");
            fakehttp::WriteAll(client, reply);
        }
        return fakehttp::Server::After::Close;
    });
    close(record);
    return 0;
}
