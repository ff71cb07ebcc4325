// Runs a fake daemon program (one that prints "port N" once it listens) for
// one test. Not thread-safe: one thread drives an instance.
#ifndef FAKEHTTP_FAKEPROGRAM_H
#define FAKEHTTP_FAKEPROGRAM_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fakehttp {

class FakeProgram {
public:
    // Starts `args[0]` with `args` and waits until it listens ("port N"), or
    // until it has ended; running() tells which. The program's error output
    // passes through to the test's.
    explicit FakeProgram(std::vector<std::string> args);
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    bool running() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

    // Sends SIGTERM and waits up to `timeoutMs` for the program to end; true
    // when it did. A program still running then is killed. cleanExit() tells
    // whether it ended with status 0.
    bool stop(int timeoutMs = 5000);
    bool cleanExit() const { return cleanExit_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    bool cleanExit_ = false;
};

// Waits up to `timeoutMs` for the child `pid` to end; one still running then
// is killed, so that a hung program fails its test instead of hanging the run.
// The status as waitpid reports it, or -1 when it had to be killed.
int WaitForEnd(pid_t pid, int timeoutMs);

// The lines of a text file, in order; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace fakehttp

#endif  // FAKEHTTP_FAKEPROGRAM_H
