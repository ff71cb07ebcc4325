// The output that gathers what libsoup writes of a reply: small writes wait
// for the one that completes them, and what the socket does not take goes
// out once it can, even while the loop has nothing else to wake it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ReplyStream.h"

namespace {

using namespace std::chrono_literals;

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
        sender = soupwatch::replySender(context);
        stream = G_IO_STREAM(soupwatch::gatheringConnection(socket, sender));
        g_object_unref(socket);
        output = g_io_stream_get_output_stream(stream);
    }

    void TearDown() override {
        if (stream) g_object_unref(stream);
        if (sender) {
            g_source_destroy(sender);
            g_source_unref(sender);
        }
        ::close(fds[1]);
        g_main_context_unref(context);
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

}  // namespace
