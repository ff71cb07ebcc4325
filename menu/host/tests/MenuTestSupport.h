#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace menutest {

// Whether a display is there for gtk_init (scripts/test starts Xvfb and
// exports DISPLAY); without one gtk_init would end the test program.
bool haveDisplay();

// Collects the messages the application object logs (tag "Glyphora") for as
// long as it lives.
class GlyphoraLog {
public:
    GlyphoraLog();
    ~GlyphoraLog();
    std::vector<std::string> messages() const;
    // Also calls onLine with each message, on the logging thread.
    void setObserver(std::function<void(const std::string&)> onLine);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::function<void(const std::string&)> observer_;
};

// Runs gtk_main until done() holds or the limit passes, checking every few
// milliseconds; returns done(). A quit from inside (SHUTDOWN) also ends it.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A status file text with the given VmRSS line value.
std::string statusText(const std::string& rssValue);

}  // namespace menutest
