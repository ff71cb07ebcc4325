#pragma once

// Loopback TCP as the messaging and connection-watch tests use it.
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace loopbacktcp {

// A connected socket to `port` on 127.0.0.1, or -1.
inline int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The segments carrying data that the kernel received on the connected
// socket `fd` so far; -1 when it does not say.
inline long dataSegmentsReceived(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in) {
        return -1;
    }
    return static_cast<long>(info.tcpi_data_segs_in);
}

// The port of the socket `fd`'s own end; -1 when it has none.
inline int localPort(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || addr.sin_family != AF_INET) return -1;
    return ntohs(addr.sin_port);
}

// This process's own socket for the loopback connection from its port
// `localPort` to `peerPort` (a server of this process, seen from its
// client); -1 when it has none. Looked up afresh each time: a descriptor
// number kept could name another socket by then.
inline int socketBetween(int localPort, int peerPort) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        const int fd = static_cast<int>(number);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (loopbacktcp::localPort(fd) == localPort &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == peerPort) {
            found = fd;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// What was written to the socket `fd` and its kernel has not sent yet; -1
// when it does not say.
inline long unsentBytes(int fd) {
    int unsent = 0;
    return ::ioctl(fd, SIOCOUTQNSD, &unsent) == 0 ? unsent : -1;
}

// Whether the kernel holds back what is written to `fd` until a segment is
// full (or for 200 ms); false when it does not say.
inline bool corked(int fd) {
    int cork = 0;
    socklen_t length = sizeof cork;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, &length) == 0 && cork != 0;
}

}  // namespace loopbacktcp
