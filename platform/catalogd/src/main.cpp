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

#include <cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Catalog.h"
#include "fakehttp/FakeHttp.h"

namespace {

struct Request {
    std::string method;
    std::string path;
    bool hasToken = false;
    std::string token;
    std::string body;
};

// Reads one request with a Content-Length body (what libcurl and curl send
// for a posted text). Returns 0, or the status to answer an unreadable one
// with (-1: the connection is gone, answer nothing).
int readRequest(int fd, Request& request) {
    fakehttp::Reader reader(fd);
    std::string requestLine;
    if (!reader.line(requestLine, fakehttp::kMaxHead)) {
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
    const int status = fakehttp::ReadHeaders(reader, fd, requestLine.size(), [&](const std::string& name, const std::string& value) {
        if (name == "authtoken") {
            request.hasToken = true;
            request.token = value;
        }
        return fakehttp::ContentLengthRule(name, value, contentLength);
    });
    if (status != 0) {
        return status;
    }
    if (contentLength > 0 && !reader.take(contentLength, request.body)) {
        return -1;
    }
    return 0;
}

// The whole file at `path` into `text`; false with the system's reason in
// `why` when it cannot be read. A folder opens but fails its first read
// (EISDIR), which a stream would throw from instead.
bool readWholeFile(const std::string& path, std::string& text, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno != EINTR) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return true;
}

bool readExpectedToken(const std::string& path, std::string& token) {
    std::string why;
    if (!readWholeFile(path, token, why)) {
        return false;
    }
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

class RequestExchange : public fakehttp::Exchange {
public:
    RequestExchange(catalogd::Catalog& catalog, const std::string& tokenFile) : catalog_(catalog), tokenFile_(tokenFile) {}

    int Read(int client) override { return readRequest(client, request_); }
    std::string RecordLine() const override { return recordLine(request_); }
    std::string Reply(int status) const override {
        const catalogd::Reply reply = status == 0 ? answer(catalog_, request_, tokenFile_)
                                                  : catalogd::Reply{status, "{\"error\":\"bad request\"}"};
        return fakehttp::Response(reply.status, "application/json", reply.body);
    }

private:
    catalogd::Catalog& catalog_;
    const std::string& tokenFile_;
    Request request_;
};

const char kUsage[] = "usage: fake-catalogd --entries FILE --token-file FILE [--port N] [--record FILE] [--stall]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string entriesPath;
    std::string tokenFile;
    std::string recordPath;
    long port = 0;
    bool stall = false;
    if (fakehttp::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!fakehttp::ParseOptions(argc, argv,
                                {fakehttp::TextOption("--entries", entriesPath),
                                 fakehttp::TextOption("--token-file", tokenFile),
                                 fakehttp::TextOption("--record", recordPath),
                                 fakehttp::NumberOption("--port", 0, 65535, port),
                                 fakehttp::FlagOption("--stall", stall)})) {
        return usage();
    }
    if (entriesPath.empty() || tokenFile.empty()) {
        std::fprintf(stderr, "fake-catalogd: %s FILE is required\n", entriesPath.empty() ? "--entries" : "--token-file");
        return usage();
    }

    // The file is read afresh for each request (its content may change while
    // the daemon runs), but one that cannot be read at the start (missing, a
    // folder) is a mistake in the command line: every request would be
    // refused.
    std::string text;
    std::string why;
    if (!readWholeFile(tokenFile, text, why)) {
        std::fprintf(stderr, "fake-catalogd: cannot read the token file %s: %s\n", tokenFile.c_str(), why.c_str());
        return 1;
    }

    catalogd::Catalog catalog;
    if (!readWholeFile(entriesPath, text, why) || !catalog.Load(text, why)) {
        std::fprintf(stderr, "fake-catalogd: cannot use %s: %s\n", entriesPath.c_str(), why.c_str());
        return 1;
    }
    // Stalled connections stay open, unanswered, until their client gives
    // up or the daemon stops.
    return fakehttp::RunRecording("fake-catalogd", recordPath, port, stall,
                                  [&] { return std::make_unique<RequestExchange>(catalog, tokenFile); });
}
