#include "LogCapture.h"

LogCapture::LogCapture()
{
    PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture()
{
    PagoraUtils::Logger::setTestSink({});
}

std::vector<PagoraUtils::LogLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<PagoraUtils::LogLine> LogCapture::linesOf(const std::string& tag) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PagoraUtils::LogLine> result;
    for (const auto& line : lines_) {
        if (line.tag == tag) {
            result.push_back(line);
        }
    }
    return result;
}

std::vector<std::string> LogCapture::messagesOf(const std::string& tag) const
{
    std::vector<std::string> result;
    for (const auto& line : linesOf(tag)) {
        result.push_back(line.message);
    }
    return result;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}
