#include "TestSupport.h"

#include <stdexcept>

namespace ftmtest {

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void RecordingListener::OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) {
    std::size_t seen = probe ? probe() : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(Received{status, std::this_thread::get_id(), seen});
    }
    changed_.notify_all();
    if (throwAfterRecording) {
        throw std::runtime_error("listener failed on purpose");
    }
}

bool RecordingListener::WaitFor(std::size_t count, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return received_.size() >= count; });
}

bool RecordingListener::WaitForFinal(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
        for (const auto& r : received_) {
            int code = r.status->GetFileTransferStatusCode();
            if (code == 0 || code == 8 || code == 9 || code == 1000) {
                return true;
            }
        }
        return false;
    });
}

std::vector<RecordingListener::Received> RecordingListener::received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

LogCapture::LogCapture()
    : mutex_(std::make_shared<std::mutex>()), lines_(std::make_shared<std::vector<PagoraUtils::LogLine>>()) {
    auto mutex = mutex_;
    auto lines = lines_;
    PagoraUtils::Logger::setTestSink([mutex, lines](const PagoraUtils::LogLine& line) {
        std::lock_guard<std::mutex> lock(*mutex);
        lines->push_back(line);
    });
}

LogCapture::~LogCapture() { PagoraUtils::Logger::setTestSink({}); }

std::vector<PagoraUtils::LogLine> LogCapture::lines() {
    std::lock_guard<std::mutex> lock(*mutex_);
    return *lines_;
}

std::size_t LogCapture::count(const std::string& message, const std::string& tag) {
    std::size_t n = 0;
    for (const auto& line : lines()) {
        if (line.message == message && line.tag == tag) {
            ++n;
        }
    }
    return n;
}

bool LogCapture::has(const std::string& messagePart) {
    for (const auto& line : lines()) {
        if (line.message.find(messagePart) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace ftmtest
