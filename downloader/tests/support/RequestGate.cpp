#include "RequestGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fetchwelltest {

namespace {

// Each wait of the relay is cut into steps this long, so that the end of the
// object is noticed; no outcome depends on it.
constexpr int kPollStepMs = 50;

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int ConnectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RequestGate::RequestGate(std::uint16_t port, std::uint16_t upstream) : upstream_(upstream) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return;
    }
    listenFd_ = fd;
    acceptor_ = std::thread(&RequestGate::AcceptLoop, this);
}

RequestGate::~RequestGate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& connection : connections_) {
        connection.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

void RequestGate::HoldNext(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    needle_ = needle;
    armed_ = true;
    held_ = false;
    released_ = false;
}

bool RequestGate::WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return held_; });
}

void RequestGate::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool RequestGate::Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void RequestGate::AcceptLoop() {
    while (!Stopping()) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (poll(&waiting, 1, kPollStepMs) <= 0) {
            continue;
        }
        const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Only this thread adds connections; the destructor joins them
        // after this thread.
        connections_.emplace_back(&RequestGate::Serve, this, client);
    }
}

void RequestGate::Serve(int client) {
    // The head first, to see whether this request is the one to hold.
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (Stopping()) {
            close(client);
            return;
        }
        pollfd waiting{client, POLLIN, 0};
        if (poll(&waiting, 1, kPollStepMs) <= 0) {
            continue;
        }
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            close(client);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (armed_ && head.find(needle_) != std::string::npos) {
            armed_ = false;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_ || stopping_; });
        }
    }
    const int upstream = ConnectLoopback(upstream_);
    if (upstream < 0 || !WriteAll(upstream, head.data(), head.size())) {
        if (upstream >= 0) {
            close(upstream);
        }
        close(client);
        return;
    }
    // Both ways until the service has answered and closed.
    bool clientOpen = true;
    while (!Stopping()) {
        pollfd fds[2] = {{upstream, POLLIN, 0}, {clientOpen ? client : -1, POLLIN, 0}};
        if (poll(fds, 2, kPollStepMs) <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = recv(upstream, buffer, sizeof buffer, 0);
            if (n <= 0 || !WriteAll(client, buffer, static_cast<std::size_t>(n))) {
                break;
            }
        }
        if (clientOpen && fds[1].revents != 0) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                clientOpen = false;
                shutdown(upstream, SHUT_WR);
            } else if (!WriteAll(upstream, buffer, static_cast<std::size_t>(n))) {
                break;
            }
        }
    }
    close(upstream);
    close(client);
}

}  // namespace fetchwelltest
