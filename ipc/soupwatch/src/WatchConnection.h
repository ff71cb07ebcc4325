#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "soupwatch/SoupServerWatch.h"

namespace soupwatch {

// What the watch keeps of one connection; only on the thread that serves it.
struct SoupServerWatch::Connection {
    SoupServerWatch* owner = nullptr;
    SoupSocket* socket = nullptr;  // one reference
    gulong disconnectHandler = 0;
    int fd = -1;
    gint64 deadline = 0;  // monotonic microseconds
    Phase phase = Phase::FirstRequest;
    uint64_t mark = 0;  // when it entered its phase, in marks
    bool heard = false;  // a byte of it has arrived
    // Replies written since its client was last seen to have taken them, in
    // number and in bytes.
    unsigned queuedReplies = 0;
    std::size_t queuedBytes = 0;
    // The turn of the loop in which its current request started, and how
    // many requests in a row were already there when they started, its
    // current one included: none of them found the connection waiting for
    // its client.
    uint64_t startedTurn = 0;
    unsigned inARow = 0;
    // What its current request waits for once its headers are in.
    Wait wait = Wait::None;
    // The answer to its request is held back on purpose.
    bool answerHeldBack = false;
    // The request held until the replies before it are taken (one
    // reference), and the source that waits for that.
    SoupMessage* held = nullptr;
    GSource* taken = nullptr;
    bool holdLogged = false;
    // Its replies are gathered into one write (a connection this watch
    // accepted); otherwise each is held in the kernel until it is written
    // whole.
    bool gathers = false;
    bool corked = false;
};

// A limit as the watch's lines give it.
inline std::string millis(std::chrono::milliseconds value) { return std::to_string(value.count()) + " ms"; }

}  // namespace soupwatch
