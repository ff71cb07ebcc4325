#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "LoopbackTcp.h"

namespace limitstest {

// A client on one connection of its own that sends requests one after
// another and reads no reply until told to.
class Pipeliner {
public:
    // `receiveBuffer`: the bytes its kernel takes for it (0: the system's).
    Pipeliner(int port, int receiveBuffer) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Pipeliner() {
        if (fd_ >= 0) ::close(fd_);
    }
    Pipeliner(const Pipeliner&) = delete;
    Pipeliner& operator=(const Pipeliner&) = delete;

    bool connected() const { return fd_ >= 0; }
    int sent() const { return sent_; }
    // The port of its end.
    int localPort() const { return loopbacktcp::localPort(fd_); }
    // Sends what the connection takes of `request` (another one once the
    // last is out) without waiting; false when it took nothing or failed.
    bool sendSome(const std::string& request) {
        if (outbox_.empty()) {
            outbox_ = request;
            ++sent_;
        }
        const ssize_t n = ::send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) outbox_.erase(0, static_cast<size_t>(n));
        return n > 0;
    }
    // Sends `count` requests whole without waiting; false when the
    // connection did not take them.
    bool sendWhole(const std::string& request, int count) {
        for (int i = 0; i < count; ++i) {
            if (!outbox_.empty()) return false;
            while (sendSome(request) && !outbox_.empty()) {
            }
            if (!outbox_.empty()) return false;
        }
        return true;
    }
    bool waitWritable(int millis) {
        pollfd p{fd_, POLLOUT, 0};
        return ::poll(&p, 1, millis) == 1;
    }
    // Reads until every request sent is answered, each with 200, sending
    // what is left of the last one meanwhile; then nothing more may come.
    // Each reply must be whole, and hold `body` when that is not empty.
    void takeAllReplies(const std::string& body = "") {
        std::string data;
        int answered = 0;
        while (answered < sent_) {
            const size_t headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const size_t at = data.find("Content-Length: ");
                ASSERT_LT(at, headerEnd) << data.substr(0, headerEnd);
                const size_t length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
                if (data.size() >= headerEnd + 4 + length) {
                    ASSERT_EQ(data.compare(0, 15, "HTTP/1.1 200 OK"), 0) << "reply " << answered;
                    if (!body.empty()) {
                        ASSERT_EQ(data.substr(headerEnd + 4, length), body) << "reply " << answered;
                    }
                    data.erase(0, headerEnd + 4 + length);
                    ++answered;
                    continue;
                }
            }
            pollfd p{fd_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0};
            ASSERT_EQ(::poll(&p, 1, 10000), 1) << answered << " of " << sent_ << " answered";
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ASSERT_TRUE(n > 0 || errno == EAGAIN) << "closed after " << answered << " replies";
                if (n > 0) outbox_.erase(0, static_cast<size_t>(n));
            }
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[16 * 1024];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            ASSERT_GT(n, 0) << "closed after " << answered << " of " << sent_ << " replies";
            data.append(chunk, static_cast<size_t>(n));
        }
        EXPECT_EQ(data, "");
    }

private:
    int fd_ = -1;
    int sent_ = 0;
    std::string outbox_;  // what of the last request is not out yet
};

}  // namespace limitstest
