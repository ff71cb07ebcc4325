// Helpers shared by the file transfer client's tests.
#ifndef FTM_TESTS_TESTSUPPORT_H
#define FTM_TESTS_TESTSUPPORT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "ftm/FileTransferListener.h"
#include "ftm/FileTransferStatus.h"
#include "tmd/testing/TestFiles.h"

namespace ftmtest {

// Polls `done` until it holds or the deadline passes.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Keeps every status it is given, with the thread it came on.
class RecordingListener : public ftm::FileTransferListener {
public:
    struct Received {
        std::shared_ptr<ftm::FileTransferStatus> status;
        std::thread::id thread;
        std::size_t seenBefore;  // what `probe` returned when the status came
    };

    void OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) override;

    // Waits until at least `count` statuses came. False at the deadline.
    bool WaitFor(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Waits for a status with one of the final codes (0, 8, 9, 1000).
    bool WaitForFinal(std::chrono::milliseconds deadline);
    std::vector<Received> received();

    // Set before use: called on each delivery, its result stored with it.
    std::function<std::size_t()> probe;
    // Set before use: thrown from OnStatusUpdate after recording.
    bool throwAfterRecording = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
};

// Collects the logger's lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<PagoraUtils::LogLine> lines();
    // Lines whose message is `message` and whose tag is `tag`.
    std::size_t count(const std::string& message, const std::string& tag);
    bool has(const std::string& messagePart);

private:
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<std::vector<PagoraUtils::LogLine>> lines_;
};

// A folder of its own, removed with everything in it.
class TempDir : public tmd::testing::TempDir {
public:
    TempDir() : tmd::testing::TempDir("ferrylink-test.") {}
};

using tmd::testing::FileExists;
using tmd::testing::ReadFile;
using tmd::testing::WriteFile;

}  // namespace ftmtest

#endif  // FTM_TESTS_TESTSUPPORT_H
