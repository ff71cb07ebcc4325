#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A peer program with its standard output on a pipe.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            std::vector<char*> argv;
            static std::string program = WIRROW_PEER_PATH;
            argv.push_back(program.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Peer() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The next line of output, or "" after the time-out.
    std::string readLine(std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    bool alive() const { return ::kill(pid_, 0) == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    // Exit status after SIGTERM; -1 when it did not exit normally.
    int terminate() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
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
