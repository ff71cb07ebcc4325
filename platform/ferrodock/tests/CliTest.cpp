#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace ferrodocktest {
namespace {

// A run of ferrodock-cli with its standard output on a pipe.
class Cli {
public:
    explicit Cli(std::vector<std::string> args) {
        args.insert(args.begin(), FERRODOCK_CLI);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }

    ~Cli() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool started() const { return pid_ > 0; }

    // The next line of output; empty at the deadline or at the end.
    std::string line(std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (!readSome(deadline)) return {};
        }
    }

    // Everything up to the end of output, then the exit status; -1 at the deadline.
    int finish(std::string& output, std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readSome(deadline)) {
        }
        output = buffer_;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            poll(nullptr, 0, 10);
        }
        return -1;
    }

    void signal(int number) { kill(pid_, number); }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

TEST(FerrodockCli, ServeAndGetCopyAFileWithItsReports) {
    TempDir served;
    TempDir downloads;
    writeAll(served.file("book.bin"), pattern(300000));
    Cli server({"serve", served.path()});
    ASSERT_TRUE(server.started());
    std::string banner = server.line();
    std::size_t at = banner.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << banner;
    std::string base = banner.substr(at);
    while (!base.empty() && base.back() == '/') base.pop_back();

    std::string path = downloads.file("book.bin");
    Cli get({"get", base + "/book.bin", path, "--header", "X-Trace: 1"});
    std::string output;
    EXPECT_EQ(get.finish(output), 0) << output;
    EXPECT_NE(output.find("code=1 "), std::string::npos) << output;
    EXPECT_NE(output.find("code=8 bytes=300000/300000 response=200"), std::string::npos) << output;
    EXPECT_EQ(readAll(path), pattern(300000));
    EXPECT_FALSE(exists(path + ".partial"));

    Cli missing({"get", base + "/status/404", downloads.file("missing")});
    EXPECT_EQ(missing.finish(output), 1) << output;
    EXPECT_NE(output.find("code=9 bytes=0/0 response=404"), std::string::npos) << output;
    EXPECT_FALSE(exists(downloads.file("missing")));

    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(output), 0);
}

TEST(FerrodockCli, RefusesBadUse) {
    std::string output;
    Cli noArgs({});
    EXPECT_EQ(noArgs.finish(output), 2);
    TempDir downloads;
    Cli ftp({"get", "ftp://127.0.0.1/x", downloads.file("x")});
    EXPECT_EQ(ftp.finish(output), 1);
    EXPECT_FALSE(exists(downloads.file("x")));
}

}  // namespace
}  // namespace ferrodocktest
