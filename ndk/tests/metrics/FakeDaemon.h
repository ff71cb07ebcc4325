#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakehttp/FakeProgram.h"

// Runs the fake metrics daemon program on a free loopback port for one test.
class FakeDaemon {
public:
    explicit FakeDaemon(int status = 200);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    bool running() const { return program_ != nullptr && program_->running(); }
    std::uint16_t port() const { return program_ != nullptr ? program_->port() : 0; }
    // Every request line the daemon has answered so far, in order.
    std::vector<std::string> requestLines() const;
    // Sends SIGTERM and waits for the daemon to end; after `timeoutMs`
    // it is killed outright and the result is false.
    bool stop(int timeoutMs = 5000);

private:
    std::string dir_;
    std::string recordPath_;
    std::unique_ptr<fakehttp::FakeProgram> program_;
};

// A loopback port that nothing listens on (taken and released at once).
std::uint16_t unusedPort();
