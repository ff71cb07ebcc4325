#pragma once

#include <chrono>

namespace aaMenuApp {

// The menu's hold on its messaging port, for the life of the object. A menu
// that cannot listen would refuse the reader until its next start with no
// one noticing, so the server is taken here, before anything else of the
// menu starts, and a port still held by the menu that ran before (or anyone
// else) is tried again until `patience` has passed. The data module later
// gets this same server. The destructor closes the server, so that the port
// is free before the pid file goes and a new menu started at that moment
// gets it at once. Main thread, before the main loop runs and after it
// ended; not copyable.
class MessagingPort {
public:
    static constexpr std::chrono::milliseconds kPatience{5000};
    static constexpr std::chrono::milliseconds kRetryEvery{250};

    // Tries to listen on `port` every `retryEvery` until `patience` has
    // passed. When the port stays taken, logs one error line and listening()
    // is false; never throws for a taken port.
    explicit MessagingPort(int port, std::chrono::milliseconds patience = kPatience,
                           std::chrono::milliseconds retryEvery = kRetryEvery);
    ~MessagingPort();
    MessagingPort(const MessagingPort&) = delete;
    MessagingPort& operator=(const MessagingPort&) = delete;

    // Whether the menu's server listens on the port.
    bool listening() const { return listening_; }

private:
    int port_;
    bool listening_ = false;
};

}  // namespace aaMenuApp
