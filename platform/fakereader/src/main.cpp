// A stand-in for the book reader's messaging port, for tests and development
// runs: takes the events the settings menu sends, records them and answers
// each as the reader does when it accepted a request.
//
//   fake-reader [--port N] [--record FILE] [--no-answer]
//
// --port: where to listen on 127.0.0.1 (default 12606, the reader's port; 0
// takes a free one). Once listening, the program prints "port N" on standard
// output. --record appends one JSON line per event: {"event": the
// "eventName" header, "body": the body as text, up to its first zero byte}.
// Each event is answered 200 with {"jsonrpc":"2.0","id":<the request's
// id>,"result":true} and a zero byte; an id that cannot be read is answered
// as null. --no-answer records events and never answers them. SIGTERM or
// SIGINT ends it.

#include <cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fakehttp/FakeHttp.h"

namespace {

constexpr long kReaderPort = 12606;

struct Event {
    bool hasName = false;
    std::string name;
    std::string body;
};

// Reads one event with a Content-Length body (what the menu's messaging
// client sends). Returns 0, or the status to answer an unreadable one with
// (-1: the connection is gone, answer nothing).
int readEvent(int fd, Event& event) {
    fakehttp::Reader reader(fd);
    std::string requestLine;
    if (!reader.line(requestLine, fakehttp::kMaxHead)) {
        return -1;
    }
    if (requestLine.find(' ') == std::string::npos) {
        return 400;
    }
    size_t contentLength = 0;
    const int status = fakehttp::ReadHeaders(reader, fd, requestLine.size(),
                                             [&](const std::string& name, const std::string& value) {
                                                 if (name == "eventname") {
                                                     event.hasName = true;
                                                     event.name = value;
                                                 }
                                                 return fakehttp::ContentLengthRule(name, value, contentLength);
                                             });
    if (status != 0) {
        return status;
    }
    if (!event.hasName) {
        return 400;
    }
    if (contentLength > 0 && !reader.take(contentLength, event.body)) {
        return -1;
    }
    // The menu's texts travel with their terminating zero byte.
    event.body.resize(std::strlen(event.body.c_str()));
    return 0;
}

std::string recordLine(const Event& event) {
    cJSON* line = cJSON_CreateObject();
    cJSON_AddStringToObject(line, "event", event.name.c_str());
    cJSON_AddStringToObject(line, "body", event.body.c_str());
    char* text = cJSON_PrintUnformatted(line);
    std::string out = text != nullptr ? std::string(text) + "\n" : std::string();
    cJSON_free(text);
    cJSON_Delete(line);
    return out;
}

// The success reply, with the request's id as it came (null when the body
// is not a JSON object with an id).
std::string successReply(const std::string& body) {
    cJSON* request = cJSON_Parse(body.c_str());
    const cJSON* id = cJSON_IsObject(request) ? cJSON_GetObjectItemCaseSensitive(request, "id") : nullptr;
    cJSON* reply = cJSON_CreateObject();
    cJSON_AddStringToObject(reply, "jsonrpc", "2.0");
    cJSON_AddItemToObject(reply, "id", id != nullptr ? cJSON_Duplicate(id, 1) : cJSON_CreateNull());
    cJSON_AddTrueToObject(reply, "result");
    char* text = cJSON_PrintUnformatted(reply);
    std::string out = text != nullptr ? std::string(text) : std::string("{}");
    cJSON_free(text);
    cJSON_Delete(reply);
    cJSON_Delete(request);
    out.push_back('\0');
    return out;
}

class EventExchange : public fakehttp::Exchange {
public:
    int Read(int client) override { return readEvent(client, event_); }
    std::string RecordLine() const override { return recordLine(event_); }
    std::string Reply(int status) const override {
        return status == 0 ? fakehttp::Response(200, "text/plain", successReply(event_.body))
                           : fakehttp::Response(status, "text/plain", std::string());
    }

private:
    Event event_;
};

const char kUsage[] = "usage: fake-reader [--port N] [--record FILE] [--no-answer]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recordPath;
    long port = kReaderPort;
    bool noAnswer = false;
    if (fakehttp::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!fakehttp::ParseOptions(argc, argv,
                                {fakehttp::NumberOption("--port", 0, 65535, port),
                                 fakehttp::TextOption("--record", recordPath),
                                 fakehttp::FlagOption("--no-answer", noAnswer)})) {
        return usage();
    }

    // --no-answer holds each event's connection open, unanswered.
    return fakehttp::RunRecording("fake-reader", recordPath, port, noAnswer,
                                  [] { return std::make_unique<EventExchange>(); });
}
