#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"

// Every line the process logs while the object lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<PagoraUtils::LogLine> lines() const;
    // The lines of one tag, in order.
    std::vector<PagoraUtils::LogLine> linesOf(const std::string& tag) const;
    // The messages of one tag, in order.
    std::vector<std::string> messagesOf(const std::string& tag) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<PagoraUtils::LogLine> lines_;
};
