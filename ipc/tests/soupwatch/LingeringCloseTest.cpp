// A close that lingers: a reply whose connection closes after it while the
// client's full window has not taken its end keeps the server's descriptor
// until that end is out, for the idle limit at most. Such a close holds a
// place among the connections and is the first to make way; the closes the
// watch makes itself, and its end, do not linger.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackSoup.h"
#include "LoopbackTcp.h"
#include "soupwatch/SoupServerWatch.h"

namespace {

using namespace std::chrono_literals;

// The client's receive buffer: its kernel takes a few KiB of a reply before
// it reads, so that a reply of a dozen KiB does not fit.
constexpr int kWindow = 4096;
// Of a reply's end, what the two kernels leave to the server: fewer bytes
// than the server's stream gathers (256), so that libsoup counts the reply
// written and closes while they wait.
constexpr long kTail = 128;
// A reply no pair of kernels takes whole: the server's write stops where
// their buffers are full.
constexpr std::size_t kStall = 1 << 20;

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// What the server's socket `fd` has handed its kernel so far: acknowledged,
// in flight or unsent; -1 when the kernel does not say.
long handedToKernel(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    int queued = 0;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked ||
        ::ioctl(fd, SIOCOUTQ, &queued) != 0) {
        return -1;
    }
    return static_cast<long>(info.tcpi_bytes_acked) + queued;
}

// "/N" is answered with a body of N bytes.
void answerSized(SoupServer*, SoupMessage* msg, const char* path, GHashTable*, SoupClientContext*, gpointer answered) {
    const std::size_t size = std::strtoul(path + 1, nullptr, 10);
    auto* body = static_cast<char*>(g_malloc(size > 0 ? size : 1));
    std::memset(body, 'r', size);
    soup_message_set_status(msg, SOUP_STATUS_OK);
    soup_message_set_response(msg, "text/plain", SOUP_MEMORY_TAKE, body, size);
    ++*static_cast<int*>(answered);
}

void countFinished(SoupServer*, SoupMessage*, SoupClientContext*, gpointer finished) {
    ++*static_cast<int*>(finished);
}

// A bare libsoup server and its watch, served by this thread's default
// context whenever a test waits; and its clients, every one with a small
// window and none reading its reply unless told to.
class LingerServer {
public:
    explicit LingerServer(soupwatch::Limits limits) {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, answerSized, &answered_, nullptr);
        g_signal_connect(server_, "request-finished", G_CALLBACK(countFinished), &finished_);
        port_ = listenOnLoopback(server_);
        if (port_ == 0) return;
        // Taken at once, so that nothing waits for the kernel's hold.
        limits.emptyConnectWait = 0s;
        watch_ = std::make_unique<soupwatch::SoupServerWatch>(
            server_, g_main_context_default(), limits, port_,
            [this](soupwatch::Severity, const std::string& text, int) { lines_.push_back(text); });
    }

    ~LingerServer() {
        stop();
        for (int fd : clients_) ::close(fd);
    }

    // The watch goes first, as its owner must have it, then the server.
    void stop() {
        watch_.reset();
        if (!server_) return;
        soup_server_disconnect(server_);
        g_object_unref(server_);
        server_ = nullptr;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    int port() const { return port_; }

    int logged(const std::string& prefix) const {
        int count = 0;
        for (const std::string& line : lines_) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    std::string log() const {
        std::string all;
        for (const std::string& line : lines_) all += "\n  " + line;
        return all;
    }

    // The server's end of the connection of `client`; -1 when there is none.
    int serverEnd(int client) const { return loopbacktcp::socketBetween(port_, loopbacktcp::localPort(client)); }

    // Notes the server's socket for the connection of `client`, by its
    // inode: a connection reset no longer names its peer, and a descriptor
    // number may be taken again.
    void noteServerEnd(int client) {
        struct stat status {};
        const int end = serverEnd(client);
        if (end >= 0 && ::fstat(end, &status) == 0) ends_[client] = status.st_ino;
    }

    // Whether the server still holds a descriptor for the socket noted for
    // `client`'s connection (noted now if it was not).
    bool serverHolds(int client) {
        if (ends_.count(client) == 0) noteServerEnd(client);
        auto found = ends_.find(client);
        if (found == ends_.end()) return false;
        const std::string name = "socket:[" + std::to_string(found->second) + "]";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code unread;
            if (std::filesystem::read_symlink(entry.path(), unread).string() == name) return true;
        }
        return false;
    }

    // A new client, connected; -1 when it cannot connect.
    int open() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        clients_.push_back(fd);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kWindow, sizeof kWindow);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
    }

    // A client whose connection's close lingers: the server answered it and
    // let the connection go, and still holds its descriptor for the end of
    // the reply; -1 (with a failure) when that did not come about.
    int lingering() { return leavingTail(true); }
    // A kept-alive client whose reply the server counts written while it
    // still holds its end; -1 (with a failure) when that did not come about.
    int holdingTail() { return leavingTail(false); }

    // The status of a reply of 2 bytes asked for on `fd`, read as it comes
    // and served meanwhile; 0 when the connection ends first or none came
    // whole within 10 s.
    unsigned exchange(int fd) {
        if (!send(fd, 2, false)) return 0;
        std::string data;
        std::size_t headEnd = std::string::npos;
        bool ended = false;
        const bool whole = pumpUntil(
            [&] {
                char chunk[1024];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) data.append(chunk, static_cast<std::size_t>(n));
                ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                headEnd = data.find("\r\n\r\n");
                return ended || (headEnd != std::string::npos && data.size() >= headEnd + 4 + 2);
            },
            10s);
        if (!whole || headEnd == std::string::npos || data.size() < headEnd + 6) return 0;
        return data.compare(0, 9, "HTTP/1.1 ") == 0 ? static_cast<unsigned>(std::atoi(data.c_str() + 9)) : 0;
    }

private:
    // A new client that has asked for a reply of `size` bytes, the
    // connection closing after it or kept alive; -1 when that failed.
    int ask(std::size_t size, bool close) {
        const int fd = open();
        return fd >= 0 && send(fd, size, close) ? fd : -1;
    }

    bool send(int fd, std::size_t size, bool close) {
        const std::string request = "GET /" + std::to_string(size) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                    (close ? "Connection: close\r\n" : "") + "\r\n";
        return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }

    // The length of the head of the reply at the front of what the
    // client's kernel holds for `fd`; 0 when it holds no whole head.
    static std::size_t headLength(int fd) {
        char front[kWindow];
        const ssize_t held = ::recv(fd, front, sizeof front, MSG_PEEK | MSG_DONTWAIT);
        const std::size_t end = std::string(front, held > 0 ? static_cast<std::size_t>(held) : 0).find("\r\n\r\n");
        return end == std::string::npos ? 0 : end + 4;
    }

    // The size of a reply whose end the two kernels leave to the server,
    // found once: what they take of a reply that does not fit, less the
    // head of that reply, and kTail more. libsoup writes a reply within the
    // turn of the loop that ran the handler, so that turn tells.
    std::size_t tailSize() {
        if (tailSize_ > 0) return tailSize_;
        const int before = answered_;
        const int fd = ask(kStall, true);
        if (fd < 0 || !pumpUntil([&] { return answered_ > before; }, 10s)) {
            ADD_FAILURE() << "a request was not answered";
            return 0;
        }
        const int end = serverEnd(fd);
        const long taken = end >= 0 ? handedToKernel(end) : -1;
        const std::size_t head = headLength(fd);
        noteServerEnd(fd);
        if (taken <= static_cast<long>(head) || head == 0) {
            ADD_FAILURE() << "what the kernels take of a reply that does not fit is not known: " << taken
                          << " bytes handed over, a head of " << head;
            return 0;
        }
        // Ended before the rows begin, so that it takes no place of theirs.
        ::close(fd);
        clients_.pop_back();
        if (!pumpUntil([&] { return !serverHolds(fd); }, 10s)) {
            ADD_FAILURE() << "the server kept a connection its client reset";
        }
        ends_.erase(fd);
        // The answer's Content-Length has fewer digits than kStall's: its
        // tail comes out a few bytes shorter, still within the gathering.
        tailSize_ = static_cast<std::size_t>(taken - static_cast<long>(head) + kTail);
        return tailSize_;
    }

    int leavingTail(bool close) {
        const std::size_t size = tailSize();
        if (size == 0) return -1;
        const int before = finished_;
        const int fd = ask(size, close);
        if (fd < 0 || !pumpUntil([&] { return finished_ > before; }, 10s)) {
            ADD_FAILURE() << "the reply of " << size << " bytes was not written" << log();
            return -1;
        }
        const int end = serverEnd(fd);
        const long taken = end >= 0 ? handedToKernel(end) : -1;
        noteServerEnd(fd);
        const long reply = static_cast<long>(headLength(fd) + size);
        if (end < 0 || taken < 0 || taken >= reply) {
            ADD_FAILURE() << "the server holds no end of a reply of " << reply << " bytes: its descriptor " << end
                          << ", " << taken << " bytes handed to its kernel";
            return -1;
        }
        return fd;
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::unique_ptr<soupwatch::SoupServerWatch> watch_;
    std::vector<std::string> lines_;
    std::vector<int> clients_;
    // The inode of the server's socket for each client's connection.
    std::map<int, ino_t> ends_;
    int answered_ = 0;
    int finished_ = 0;
    std::size_t tailSize_ = 0;
};

// Takes every free descriptor below `line` for its life, so that the next
// ones the process opens are at the line or above.
class DescriptorFill {
public:
    explicit DescriptorFill(int line) {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            if (fd >= line) {
                ::close(fd);
                break;
            }
            taken_.push_back(fd);
        }
    }
    ~DescriptorFill() {
        for (int fd : taken_) ::close(fd);
    }
    DescriptorFill(const DescriptorFill&) = delete;
    DescriptorFill& operator=(const DescriptorFill&) = delete;

private:
    std::vector<int> taken_;
};

// A finite limit of open files for the life of the object: with none, the
// watch keeps no reserve.
class FiniteOpenFiles {
public:
    FiniteOpenFiles() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0 || saved_.rlim_cur < static_cast<rlim_t>(INT_MAX)) return;
        rlimit lower = saved_;
        lower.rlim_cur = 65536;
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~FiniteOpenFiles() {
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    FiniteOpenFiles(const FiniteOpenFiles&) = delete;
    FiniteOpenFiles& operator=(const FiniteOpenFiles&) = delete;

    // The limit now; 0 when it is not known.
    static rlim_t current() {
        rlimit limit{};
        return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
    }

private:
    rlimit saved_{};
    bool lowered_ = false;
};

// The lowest descriptor free now.
int lowestFree() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

TEST(LingeringClose, EndsAtTheIdleLimitWhenItsClientTakesNothing) {
    soupwatch::Limits limits;
    limits.idle = 300ms;
    LingerServer server(limits);
    const int client = server.lingering();
    ASSERT_GE(client, 0);
    EXPECT_TRUE(pumpUntil([&] { return !server.serverHolds(client); }, 5s))
        << "a close whose client takes nothing still holds its descriptor well past the idle limit of 300 ms";
}

// What runs short when a new connection comes while closes linger.
struct Room {
    const char* name;
    bool reserve;  // the descriptors kept in reserve; else the cap on connections
};

void PrintTo(const Room& row, std::ostream* out) { *out << row.name; }

class LingeringCloseMakesWayTest : public ::testing::TestWithParam<Room> {};

TEST_P(LingeringCloseMakesWayTest, BeforeALiveConnection) {
    // A reader idle between its requests and two closes that linger fill
    // the server's places (3 at most), or else the descriptors below its
    // reserve; the next client needs room. A close that lingers is a
    // client that took nothing for a while: it goes, not the reader.
    FiniteOpenFiles finite;
    soupwatch::Limits limits;
    // Room for the server's own, the clients' and the rows' below it.
    const int line = lowestFree() + 64;
    if (GetParam().reserve) {
        const rlim_t open = FiniteOpenFiles::current();
        ASSERT_GT(open, static_cast<rlim_t>(line)) << "the limit of open files is too low for this row";
        limits.reserveDescriptors = static_cast<int>(open - static_cast<rlim_t>(line));
    } else {
        limits.maxConnections = 3;
    }
    LingerServer server(limits);
    const int reader = server.open();
    ASSERT_GE(reader, 0);
    ASSERT_EQ(server.exchange(reader), 200u);
    const int first = server.lingering();
    ASSERT_GE(first, 0);
    const int second = server.lingering();
    ASSERT_GE(second, 0);

    std::unique_ptr<DescriptorFill> fill;
    if (GetParam().reserve) fill = std::make_unique<DescriptorFill>(line);
    const int next = server.open();
    ASSERT_GE(next, 0);
    EXPECT_EQ(server.exchange(next), 200u) << "the new client was not served";
    const std::string room = GetParam().reserve
                                 ? "fewer than " + std::to_string(limits.reserveDescriptors) + " descriptors free"
                                 : "3 connections at most";
    EXPECT_EQ(server.logged("Closing connection at " + std::to_string(server.port()) +
                            ": replies not taken, to make way for a new one (" + room + ")"),
              1)
        << server.log();
    EXPECT_FALSE(server.serverHolds(first)) << "the close lingering longest did not make way";
    EXPECT_TRUE(server.serverHolds(second)) << "more than one close made way for one client";
    fill.reset();
    EXPECT_EQ(server.exchange(reader), 200u) << "the reader made way for a close that lingers";
}

INSTANTIATE_TEST_SUITE_P(SoupServerWatch, LingeringCloseMakesWayTest,
                         ::testing::Values(Room{"AtTheCapOnConnections", false},
                                           Room{"InTheDescriptorReserve", true}),
                         [](const ::testing::TestParamInfo<Room>& info) { return std::string(info.param.name); });

// Why the watch closes a connection whose reply's end its client has not
// taken.
struct OwnClose {
    const char* name;
    std::chrono::milliseconds idle;
    std::size_t maxConnections;  // 1: the next client needs its place
    const char* reason;          // in the watch's line
};

void PrintTo(const OwnClose& row, std::ostream* out) { *out << row.name; }

class WatchesOwnCloseTest : public ::testing::TestWithParam<OwnClose> {};

TEST_P(WatchesOwnCloseTest, DoesNotLinger) {
    // The watch closes a connection because the client did not do its part
    // in time, or for room: waiting on that client once more would hold the
    // descriptor past the watch's own limit.
    soupwatch::Limits limits;
    limits.idle = GetParam().idle;
    limits.maxConnections = GetParam().maxConnections;
    LingerServer server(limits);
    const int held = server.holdingTail();
    ASSERT_GE(held, 0);
    if (GetParam().maxConnections == 1) {
        const int next = server.open();
        ASSERT_GE(next, 0);
        EXPECT_EQ(server.exchange(next), 200u) << "the new client was not served";
    }
    const std::string closing = "Closing connection at " + std::to_string(server.port()) + ": " + GetParam().reason;
    ASSERT_TRUE(pumpUntil([&] { return server.logged(closing) == 1; }, 5s)) << "no line: " << closing << server.log();
    // The line follows the close.
    EXPECT_FALSE(server.serverHolds(held)) << "the connection the watch closed still holds its descriptor";
}

INSTANTIATE_TEST_SUITE_P(
    SoupServerWatch, WatchesOwnCloseTest,
    ::testing::Values(OwnClose{"ItsTimeRanOut", 300ms, 32, "no next request within 300 ms"},
                      OwnClose{"MakingWay", 60s, 1,
                               "replies not taken, to make way for a new one (1 connections at most)"}),
    [](const ::testing::TestParamInfo<OwnClose>& info) { return std::string(info.param.name); });

TEST(LingeringClose, AFloodMakingWayIsLoggedOnceEveryFewSeconds) {
    // Each client of a flood takes the one place of the client before,
    // whose reply's end is not taken: a line says so, and at most one more
    // every 5 s however many follow.
    soupwatch::Limits limits;
    limits.maxConnections = 1;
    LingerServer server(limits);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFlood = 6;
    for (int i = 0; i < kFlood; ++i) {
        ASSERT_GE(server.holdingTail(), 0) << "client " << i;
    }
    const auto lines = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start) / 5s + 1;
    const int logged = server.logged("Closing connection at " + std::to_string(server.port()) +
                                     ": replies not taken, to make way for a new one (1 connections at most)");
    EXPECT_GE(logged, 1) << server.log();
    EXPECT_LE(logged, lines) << "lines for " << kFlood - 1 << " clients making way" << server.log();
}

TEST(LingeringClose, EveryDescriptorClosesWithTheWatch) {
    LingerServer server{soupwatch::Limits()};
    const int first = server.lingering();
    ASSERT_GE(first, 0);
    const int second = server.lingering();
    ASSERT_GE(second, 0);
    const int held = server.holdingTail();
    ASSERT_GE(held, 0);
    server.stop();
    EXPECT_FALSE(server.serverHolds(first)) << "a lingering close outlived the watch";
    EXPECT_FALSE(server.serverHolds(second)) << "a lingering close outlived the watch";
    EXPECT_FALSE(server.serverHolds(held)) << "a connection holding its reply's end outlived the server";
}

}  // namespace
