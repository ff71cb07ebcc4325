#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace {

// A peer program with its standard output on a pipe.
class Peer : public wirrowtest::ChildProcess {
public:
    explicit Peer(std::vector<std::string> args) : ChildProcess(WIRROW_PEER_PATH, std::move(args)) {}
};

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    ::pclose(pipe);
    return output;
}

struct CurlCase {
    const char* name;
    int port;
    std::string headers;
    const char* code;
    std::string body;
};

TEST(TwoProcesses, ExchangeEventsBothWaysAndAnswerCurl) {
    // 12608 sends synchronously from a worker thread, 12606 asynchronously
    // from its main loop; each answers the other's "echo".
    Peer menu({"--port", "12608", "--peer", "12606", "--mode", "sync", "--payload", "from-12608"});
    Peer reader({"--port", "12606", "--peer", "12608", "--mode", "async", "--payload", "from-12606"});
    EXPECT_EQ(menu.readLine(std::chrono::seconds(30)), "REPLY echo from 12606: from-12608");
    EXPECT_EQ(reader.readLine(std::chrono::seconds(30)), "REPLY echo from 12608: from-12606");

    const CurlCase cases[] = {
        {"known sender and event", 12608, "-H 'eventName: echo' -H 'senderPort: 12606'", "200",
         std::string("echo from 12608: hi\0", 20)},
        {"the other way", 12606, "-H 'eventName: echo' -H 'senderPort: 12608'", "200",
         std::string("echo from 12606: hi\0", 20)},
        {"unknown event", 12608, "-H 'eventName: nope' -H 'senderPort: 12606'", "501", ""},
        {"unknown sender", 12608, "-H 'eventName: echo' -H 'senderPort: 1'", "501", ""},
        {"no headers", 12606, "", "501", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = run("curl -s --max-time 10 -X GET " + c.headers +
                              " --data-binary 'hi' -w '\n%{http_code}' http://127.0.0.1:" + std::to_string(c.port) +
                              "/api");
        auto nl = out.rfind('\n');
        ASSERT_NE(nl, std::string::npos) << out;
        EXPECT_EQ(out.substr(nl + 1), c.code);
        EXPECT_EQ(out.substr(0, nl), c.body);
    }
    EXPECT_TRUE(menu.alive());
    EXPECT_TRUE(reader.alive());
    EXPECT_EQ(menu.terminate(), 0);
    EXPECT_EQ(reader.terminate(), 0);
}

}  // namespace
