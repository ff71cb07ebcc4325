#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Runs the fake metrics daemon program on a free loopback port for one test.
class FakeDaemon {
public:
    explicit FakeDaemon(int status = 200);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    bool running() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // Every request line the daemon has answered so far, in order.
    std::vector<std::string> requestLines() const;
    // Sends SIGTERM and waits for the daemon to end; after `timeoutMs`
    // it is killed outright and the result is false.
    bool stop(int timeoutMs = 5000);

private:
    std::string dir_;
    std::string recordPath_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that nothing listens on (taken and released at once).
std::uint16_t unusedPort();
