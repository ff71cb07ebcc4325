// The output that gathers what libsoup writes of a reply: small writes wait
// for the one that completes them, and what the socket does not take goes
// out once it can, even while the loop has nothing else to wake it, and
// before the connection's close lets the socket go.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ReplyStream.h"

namespace {

// How much of each of the next sends on one descriptor the kernel takes (0:
// none, it would block), as a socket short of room takes part of a write: a
// pair of local sockets takes a small write whole or not at all. GIO's sends
// come through the two functions below, ahead of the C library's.
struct SendScript {
    std::mutex lock;
    int fd = -1;
    std::deque<size_t> takes;

    void set(int descriptor, std::deque<size_t> next) {
        std::lock_guard<std::mutex> hold(lock);
        fd = descriptor;
        takes = std::move(next);
    }
    // Whether a send on `descriptor` is scripted, and how much it takes.
    bool next(int descriptor, size_t* take) {
        std::lock_guard<std::mutex> hold(lock);
        if (descriptor != fd || takes.empty()) return false;
        *take = takes.front();
        takes.pop_front();
        return true;
    }
};

SendScript& sendScript() {
    static SendScript script;
    return script;
}

}  // namespace

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t, int)>(dlsym(RTLD_NEXT, "send"));
    size_t take = 0;
    if (sendScript().next(fd, &take)) {
        if (take == 0) {
            errno = EAGAIN;
            return -1;
        }
        length = std::min(length, take);
    }
    return real(fd, buffer, length, flags);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, const struct msghdr*, int)>(dlsym(RTLD_NEXT, "sendmsg"));
    size_t take = 0;
    if (!sendScript().next(fd, &take)) return real(fd, message, flags);
    if (take == 0) {
        errno = EAGAIN;
        return -1;
    }
    std::vector<iovec> cut;
    for (size_t i = 0; i < message->msg_iovlen && take > 0; ++i) {
        iovec part = message->msg_iov[i];
        part.iov_len = std::min(part.iov_len, take);
        take -= part.iov_len;
        cut.push_back(part);
    }
    msghdr shorter = *message;
    shorter.msg_iov = cut.data();
    shorter.msg_iovlen = cut.size();
    return real(fd, &shorter, flags);
}

namespace {

using namespace std::chrono_literals;

// Bytes that differ from their neighbours, so that a repeated or a missing
// stretch shows.
std::string numbered(size_t count, size_t from = 0) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('!' + (from + i) % 89);
    return bytes;
}

gboolean setFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// One end of a socket pair as a gathering stream on a context of its own;
// the test reads the other end directly.
class ReplyStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        context = g_main_context_new();
        GSocket* socket = g_socket_new_from_fd(fds[0], nullptr);
        ASSERT_NE(socket, nullptr);
        sender = soupwatch::replySender(context, linger);
        stream = G_IO_STREAM(soupwatch::gatheringConnection(socket, sender));
        g_object_unref(socket);
        output = g_io_stream_get_output_stream(stream);
    }

    void TearDown() override {
        sendScript().set(-1, {});
        if (stream) g_object_unref(stream);
        if (sender) soupwatch::endReplySender(sender);
        ::close(fds[1]);
        g_main_context_unref(context);
    }

    // Makes the sockets small, then writes until the stream's end takes no
    // more: what it took.
    std::string fill() {
        const int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string filled;
        gssize taken;
        while ((taken = write(numbered(4096, filled.size()))) > 0) filled += numbered(taken, filled.size());
        return filled;
    }

    // Runs the stream's loop until `count` bytes arrived at the other end,
    // or 5 s passed; what arrived.
    std::string drain(size_t count) {
        std::string bytes;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(context, FALSE);
            pollfd p{fds[1], POLLIN, 10};
            if (::poll(&p, 1, 10) == 1) bytes += arrived();
        }
        return bytes;
    }

    // Written without waiting: how much the stream took (-1: none).
    gssize write(const std::string& bytes) {
        GError* error = nullptr;
        const gssize taken = g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(output),
                                                                        bytes.data(), bytes.size(), nullptr, &error);
        if (error) g_error_free(error);
        return taken;
    }

    // What the other end holds now.
    std::string arrived() {
        std::string bytes;
        char chunk[65536];
        ssize_t got;
        while ((got = ::recv(fds[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) bytes.append(chunk, got);
        return bytes;
    }

    // How long a close may wait for the socket to take what it holds.
    std::chrono::milliseconds linger = 60s;
    int fds[2] = {-1, -1};
    GMainContext* context = nullptr;
    GSource* sender = nullptr;
    GIOStream* stream = nullptr;
    GOutputStream* output = nullptr;
};

TEST_F(ReplyStreamTest, AHeadWaitsForItsBodyAndGoesWithIt) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
    ASSERT_EQ(write(head), static_cast<gssize>(head.size()));
    EXPECT_EQ(arrived(), "") << "the head went alone";
    ASSERT_EQ(write("body"), 4);
    EXPECT_EQ(arrived(), "");
    // libsoup closes the reply's body stream, which flushes this one.
    ASSERT_TRUE(g_output_stream_flush(output, nullptr, nullptr));
    EXPECT_EQ(arrived(), head + "body");

    // A body too long to gather goes at once, with the head before it.
    const std::string body(4000, 'b');
    ASSERT_EQ(write(head), static_cast<gssize>(head.size()));
    ASSERT_EQ(write(body), static_cast<gssize>(body.size()));
    EXPECT_EQ(arrived(), head + body);

    // Nor does anything gathered outlive the connection's close.
    ASSERT_EQ(write(head), static_cast<gssize>(head.size()));
    ASSERT_TRUE(g_io_stream_close(stream, nullptr, nullptr));
    EXPECT_EQ(arrived(), head);
}

TEST_F(ReplyStreamTest, WhatTheSocketDidNotTakeGoesOnceItIsWritableWhileTheLoopSleeps) {
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string chunk(4096, 'f');
    std::size_t filled = 0;
    gssize taken;
    while ((taken = write(chunk)) > 0) filled += static_cast<std::size_t>(taken);
    ASSERT_GT(filled, 0u);
    // Gathered, then not taken by the full socket.
    const std::string tail = "the reply's end";
    ASSERT_EQ(write(tail), static_cast<gssize>(tail.size()));
    ASSERT_TRUE(g_output_stream_flush(output, nullptr, nullptr));

    std::atomic<bool> whole{false};
    std::string got;
    std::thread reader([&] {
        // Long enough for the loop to be asleep.
        std::this_thread::sleep_for(200ms);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (got.size() < filled + tail.size() && std::chrono::steady_clock::now() < end) {
            pollfd p{fds[1], POLLIN, 100};
            if (::poll(&p, 1, 100) == 1) got += arrived();
        }
        whole = true;
        g_main_context_wakeup(context);
    });
    // Only this would wake the loop otherwise.
    bool late = false;
    GSource* guard = g_timeout_source_new_seconds(5);
    g_source_set_callback(guard, setFlag, &late, nullptr);
    g_source_attach(guard, context);
    while (!whole && !late) g_main_context_iteration(context, TRUE);
    reader.join();
    g_source_destroy(guard);
    g_source_unref(guard);
    EXPECT_FALSE(late) << "what the socket did not take waited for something else to wake the loop";
    ASSERT_EQ(got.size(), filled + tail.size());
    EXPECT_EQ(got.substr(filled), tail);
}

TEST_F(ReplyStreamTest, AWriteWithNoFlushAfterItGoesBeforeTheLoopWaits) {
    // As libsoup's interim "100 Continue", after which the client sends the
    // body the server waits for.
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    ASSERT_EQ(write(interim), static_cast<gssize>(interim.size()));
    g_main_context_iteration(context, FALSE);
    EXPECT_EQ(arrived(), interim) << "a gathered write waited for another one";
}

TEST_F(ReplyStreamTest, AReplyGatheredWhileTheSocketIsFullReachesThePeerBeforeTheClose) {
    // A reply whose connection closes after it (HTTP/1.0, "Connection:
    // close", a client that half-closed) while its client's window is full:
    // libsoup has been told its tail was written, and closes.
    const std::string filled = fill();
    ASSERT_GT(filled.size(), 0u);
    const std::string tail = numbered(100, filled.size());
    ASSERT_EQ(write(tail), static_cast<gssize>(tail.size()));
    ASSERT_TRUE(g_output_stream_flush(output, nullptr, nullptr));
    ASSERT_TRUE(g_io_stream_close(stream, nullptr, nullptr));

    std::string got;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!ended && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(context, FALSE);
        pollfd p{fds[1], POLLIN, 0};
        if (::poll(&p, 1, 10) != 1) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fds[1], chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) got.append(chunk, static_cast<size_t>(n));
        ended = n == 0;
    }
    EXPECT_TRUE(ended) << "the connection stayed open once its bytes were out";
    EXPECT_EQ(got.size(), filled.size() + tail.size());
    EXPECT_TRUE(got == filled + tail) << "what arrived is not what was written";
}

class ShortLingerTest : public ReplyStreamTest {
protected:
    ShortLingerTest() { linger = 200ms; }
};

TEST_F(ShortLingerTest, ACloseWhoseClientTakesNothingEndsAtItsLimit) {
    const std::string filled = fill();
    ASSERT_EQ(write("the reply's end"), 15);
    ASSERT_TRUE(g_output_stream_flush(output, nullptr, nullptr));
    ASSERT_TRUE(g_io_stream_close(stream, nullptr, nullptr));
    ASSERT_EQ(soupwatch::lingeringCloses(sender), 1u);
    // The loop sleeps until then: nothing else wakes it.
    bool late = false;
    GSource* guard = g_timeout_source_new_seconds(5);
    g_source_set_callback(guard, setFlag, &late, nullptr);
    g_source_attach(guard, context);
    const auto start = std::chrono::steady_clock::now();
    while (soupwatch::lingeringCloses(sender) > 0 && !late) g_main_context_iteration(context, TRUE);
    g_source_destroy(guard);
    g_source_unref(guard);
    EXPECT_EQ(soupwatch::lingeringCloses(sender), 0u) << "the close outlived its limit";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << "the close ended before its limit";
    // What the socket took arrives, and then the end.
    std::string got;
    ssize_t n = -1;
    char chunk[4096];
    pollfd p{fds[1], POLLIN, 0};
    while (::poll(&p, 1, 1000) == 1 && (n = ::recv(fds[1], chunk, sizeof chunk, 0)) > 0) {
        got.append(chunk, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0) << "the connection did not end";
    EXPECT_TRUE(got == filled);
}

// A write the socket takes in part: what is left goes next, once, in order.
struct PartialSend {
    const char* name;
    size_t gathered;               // written first, and held
    size_t after;                  // then written beside it (0: a flush instead)
    std::vector<size_t> takes;     // of the sends that follow (0: would block)
};

void PrintTo(const PartialSend& row, std::ostream* out) { *out << row.name; }

class PartialSendTest : public ReplyStreamTest, public ::testing::WithParamInterface<PartialSend> {};

TEST_P(PartialSendTest, WhatASendLeftGoesNextOnceAndInOrder) {
    const PartialSend& row = GetParam();
    const std::string expected = numbered(row.gathered + row.after);
    ASSERT_EQ(write(expected.substr(0, row.gathered)), static_cast<gssize>(row.gathered));
    sendScript().set(fds[0], std::deque<size_t>(row.takes.begin(), row.takes.end()));
    size_t written = row.gathered;
    const auto end = std::chrono::steady_clock::now() + 5s;
    // As libsoup writes: again after "would block", once the socket is
    // writable.
    while (written < expected.size() && std::chrono::steady_clock::now() < end) {
        const gssize taken = write(expected.substr(written));
        if (taken > 0) written += static_cast<size_t>(taken);
        else g_main_context_iteration(context, FALSE);
    }
    ASSERT_EQ(written, expected.size());
    ASSERT_TRUE(g_output_stream_flush(output, nullptr, nullptr));
    const std::string got = drain(expected.size());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "what arrived is not what was written";
}

INSTANTIATE_TEST_SUITE_P(
    ReplyStreamTest, PartialSendTest,
    ::testing::Values(PartialSend{"AFlushTakenInPart", 200, 0, {50, 0}},
                      PartialSend{"AWriteTakenWithinWhatWasGathered", 200, 4000, {50, 0}},
                      PartialSend{"AWriteTakenWithinItsOwnBytes", 200, 4000, {1000, 0}}),
    [](const ::testing::TestParamInfo<PartialSend>& info) { return std::string(info.param.name); });

}  // namespace
