// A stand-in for the device's metrics daemon, for tests and development
// runs: listens on the loopback interface, appends the request line of every
// request to a file and answers each one with an empty reply.
//
//   fake-metricsd --record FILE [--port N] [--status CODE]
//
// --port 0 (the default) takes a free port. Once listening, the program
// prints "port N" on standard output. SIGTERM or SIGINT ends it.

#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Records each readable request's line and answers it with `reply`; an
// unreadable one is closed unanswered.
class LineExchange : public fakehttp::Exchange {
public:
    explicit LineExchange(const std::string& reply) : reply_(reply) {}

    int Read(int client) override {
        requestLine_ = readRequest(client);
        return requestLine_.empty() ? -1 : 0;
    }
    std::string RecordLine() const override { return requestLine_ + "\n"; }
    std::string Reply(int) const override { return reply_; }

private:
    const std::string& reply_;
    std::string requestLine_;
};

const char kUsage[] = "usage: fake-metricsd --record FILE [--port N] [--status CODE]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recordPath;
    long port = 0;
    long status = 200;
    if (fakehttp::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!fakehttp::ParseOptions(argc, argv,
                                {fakehttp::TextOption("--record", recordPath),
                                 fakehttp::NumberOption("--port", 0, 65535, port),
                                 fakehttp::NumberOption("--status", 100, 599, status)})) {
        return usage();
    }
    if (recordPath.empty()) {
        std::fputs("fake-metricsd: --record FILE is required\n", stderr);
        return usage();
    }

    const std::string reply = fakehttp::Response(static_cast<int>(status), nullptr, std::string());
    return fakehttp::RunRecording("fake-metricsd", recordPath, port, false,
                                  [&] { return std::make_unique<LineExchange>(reply); });
}
