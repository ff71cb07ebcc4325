// A port of 127.0.0.1 that a test holds busy: bound and listening, so that
// a server started on it cannot listen. Not thread-safe.
#ifndef FAKEHTTP_BUSYPORT_H
#define FAKEHTTP_BUSYPORT_H

#include <cstdint>

namespace fakehttp {

class BusyPort {
public:
    // Takes a free port (0) or the one given; held() tells whether it did.
    explicit BusyPort(std::uint16_t port = 0);
    ~BusyPort();
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;

    bool held() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace fakehttp

#endif  // FAKEHTTP_BUSYPORT_H
