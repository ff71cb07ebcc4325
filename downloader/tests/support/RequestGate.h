// A loopback relay in front of a test's HTTP service that can hold one
// request back: the test lets the service's client start a request, does
// what must happen while that request waits, then lets it through. Used
// where the service's client has a fixed port (the catalog's 9101) and the
// service itself listens on a free one.
// Thread-safe; the relay's threads end with the object.
#ifndef FETCHWELL_TESTS_REQUESTGATE_H
#define FETCHWELL_TESTS_REQUESTGATE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fetchwelltest {

class RequestGate {
public:
    // Listens on 127.0.0.1:`port` and passes every connection on to
    // 127.0.0.1:`upstream`, unchanged in both directions.
    RequestGate(std::uint16_t port, std::uint16_t upstream);
    // Lets a held request go, stops listening and waits for the relay's
    // threads.
    ~RequestGate();
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    bool listening() const { return listenFd_ >= 0; }

    // The next request whose head (request line and headers) contains
    // `needle` is held before it reaches the service, until Release().
    void HoldNext(const std::string& needle);
    // Waits until a request is held; false when none is after `timeout`.
    bool WaitHeld(std::chrono::milliseconds timeout);
    // Lets the held request (or the next one to be held) through.
    void Release();

private:
    void AcceptLoop();
    void Serve(int client);
    bool Stopping();

    int listenFd_ = -1;
    std::uint16_t upstream_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string needle_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
    bool stopping_ = false;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_REQUESTGATE_H
