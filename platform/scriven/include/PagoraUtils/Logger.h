#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace PagoraUtils {

// One line handed to the logger, as a test sink sees it.
struct LogLine {
    std::string severity;  // "INFO", "WARN", "ERROR" or "CRITICAL"
    std::string message;
    std::string tag;
    int line = 0;
    int level = 0;
};

// Process-wide logger. Lines go to the file set with setFilePath, or to
// standard error until one is set. Safe to call from any thread.
class Logger {
public:
    // Bits of the options mask.
    static constexpr unsigned kEchoToStderr = 1;  // copy file lines to stderr too
    static constexpr unsigned kTimestamp = 2;     // prefix lines with the local time
    static constexpr unsigned kThreadId = 4;      // prefix lines with the thread id
    static constexpr unsigned kFlushEachLine = 8; // push every line to the disk at once

    static void logInfo(const std::string& message, const std::string& tag, int line, int level);
    static void logWarn(const std::string& message, const std::string& tag, int line, int level);
    static void logError(const std::string& message, const std::string& tag, int line, int level);
    static void logCritical(const std::string& message, const std::string& tag, int line, int level);

    // Opens (creating or appending to) the log file. A symbolic link at the
    // path is refused, so a planted link cannot redirect the log. Returns
    // false and keeps the previous destination when the file cannot be opened.
    static bool setFilePath(const std::string& path);
    static void setOptionsMask(unsigned mask);
    static unsigned optionsMask();
    static void flush();

    // Tests install a sink to see every line; an empty function removes it.
    using Sink = std::function<void(const LogLine&)>;
    static void setTestSink(Sink sink);

    // Holds the lines this thread logs while it lives and writes them, in
    // the order they were logged, with one write when it ends, so that a
    // request costs one system call for its lines however many it logs.
    // Lines of other threads are written as they come; a test sink still sees
    // each line at once. A scope inside another joins the outer one. With
    // kFlushEachLine set, or once the held text passes 64 KiB, lines are
    // written without waiting. Lives on one thread; not copyable.
    class LineBatch {
    public:
        LineBatch();
        ~LineBatch();
        LineBatch(const LineBatch&) = delete;
        LineBatch& operator=(const LineBatch&) = delete;
    };
};

namespace Benchmark {

// Logs how long a scope took when it ends.
class FuncTimer {
public:
    FuncTimer(std::string tag, std::string name);
    ~FuncTimer();
    FuncTimer(const FuncTimer&) = delete;
    FuncTimer& operator=(const FuncTimer&) = delete;

private:
    std::string tag_;
    std::string name_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace Benchmark
}  // namespace PagoraUtils
