#include "PagoraUtils/Logger.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <mutex>

namespace PagoraUtils {
namespace {

struct State {
    std::mutex mutex;
    int fd = -1;
    std::atomic<unsigned> mask{Logger::kTimestamp};
    Logger::Sink sink;
    // Set while a sink is installed, so that lines need not take the lock
    // to find out.
    std::atomic<bool> hasSink{false};
};

State& state() {
    static State* s = new State();  // never destroyed: loggers run during exit
    return *s;
}

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Appends the line's prefix. The date and time down to the second are
// formatted once per second and thread; only the milliseconds change
// between the lines of one second.
void appendPrefix(std::string& out, unsigned mask) {
    if (mask & Logger::kTimestamp) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        thread_local time_t cachedSecond = -1;
        thread_local char cachedText[64];
        thread_local size_t cachedLength = 0;
        if (ts.tv_sec != cachedSecond) {
            struct tm tm;
            localtime_r(&ts.tv_sec, &tm);
            const int n = snprintf(cachedText, sizeof cachedText, "%04d-%02d-%02d %02d:%02d:%02d.", tm.tm_year + 1900,
                                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            cachedLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof cachedText - 1) : 0;
            cachedSecond = ts.tv_sec;
        }
        out.append(cachedText, cachedLength);
        const long milliseconds = ts.tv_nsec / 1000000;
        const char digits[] = {static_cast<char>('0' + milliseconds / 100),
                               static_cast<char>('0' + milliseconds / 10 % 10),
                               static_cast<char>('0' + milliseconds % 10), ' '};
        out.append(digits, sizeof digits);
    }
    if (mask & Logger::kThreadId) {
        out += "[" + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "] ";
    }
}

// How many LineBatch scopes are open on this thread, and the lines they
// hold. The depth is plain data, so a line logged while the thread ends
// (after its objects are destroyed) never reaches the text.
thread_local int tBatchDepth = 0;
thread_local std::string tHeld;

// Beyond this the held text is written at once: a long scope must not turn
// the log into a memory cost.
constexpr size_t kHeldLimit = 64 * 1024;

// With the state's mutex held.
void writeLocked(State& s, const std::string& text, unsigned mask) {
    if (s.fd >= 0) {
        writeAll(s.fd, text);
        if (mask & Logger::kFlushEachLine) ::fdatasync(s.fd);
        if (mask & Logger::kEchoToStderr) writeAll(STDERR_FILENO, text);
    } else {
        writeAll(STDERR_FILENO, text);
    }
}

void appendNumber(std::string& out, long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

void appendLine(std::string& out, unsigned mask, const char* severity, const std::string& message,
                const std::string& tag, int line, int level) {
    out.reserve(out.size() + 64 + tag.size() + message.size());
    appendPrefix(out, mask);
    out += severity;
    out += ' ';
    out += tag;
    out += ':';
    appendNumber(out, line);
    out += " (";
    appendNumber(out, level);
    out += ") ";
    out += message;
    out += '\n';
}

void emit(const char* severity, const std::string& message, const std::string& tag, int line, int level) {
    State& s = state();
    const unsigned mask = s.mask.load(std::memory_order_relaxed);
    // Formatted outside the lock: only the write itself is serialised. A
    // held line goes straight after the ones before it.
    if (tBatchDepth > 0 && !(mask & Logger::kFlushEachLine)) {
        const size_t before = tHeld.size();
        try {
            appendLine(tHeld, mask, severity, message, tag, line, level);
        } catch (...) {
            tHeld.resize(before);  // no half line
            throw;
        }
        if (tHeld.size() >= kHeldLimit) {
            std::lock_guard<std::mutex> lock(s.mutex);
            writeLocked(s, tHeld, mask);
            tHeld.clear();
        }
    } else {
        std::string text;
        appendLine(text, mask, severity, message, tag, line, level);
        std::lock_guard<std::mutex> lock(s.mutex);
        writeLocked(s, text, mask);
    }
    if (!s.hasSink.load(std::memory_order_acquire)) return;
    Logger::Sink sink;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        sink = s.sink;
    }
    if (sink) sink(LogLine{severity, message, tag, line, level});
}

}  // namespace

void Logger::logInfo(const std::string& m, const std::string& t, int line, int level) { emit("INFO", m, t, line, level); }
void Logger::logWarn(const std::string& m, const std::string& t, int line, int level) { emit("WARN", m, t, line, level); }
void Logger::logError(const std::string& m, const std::string& t, int line, int level) { emit("ERROR", m, t, line, level); }
void Logger::logCritical(const std::string& m, const std::string& t, int line, int level) {
    emit("CRITICAL", m, t, line, level);
}

bool Logger::setFilePath(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    return true;
}

void Logger::setOptionsMask(unsigned mask) { state().mask.store(mask); }

unsigned Logger::optionsMask() { return state().mask.load(); }

void Logger::flush() {
    // Lines are written with write(2) as they come, so only the kernel holds
    // them; fdatasync makes them survive a power cut when asked to.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0) ::fdatasync(s.fd);
}

void Logger::setTestSink(Sink sink) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
    s.hasSink.store(static_cast<bool>(s.sink), std::memory_order_release);
}

Logger::LineBatch::LineBatch() { ++tBatchDepth; }

Logger::LineBatch::~LineBatch() {
    if (--tBatchDepth > 0 || tHeld.empty()) return;
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        writeLocked(s, tHeld, s.mask.load(std::memory_order_relaxed));
    }
    tHeld.clear();
    // A rare large batch does not keep its buffer for the thread's life.
    if (tHeld.capacity() > 4096) std::string().swap(tHeld);
}

namespace Benchmark {

FuncTimer::FuncTimer(std::string tag, std::string name)
    : tag_(std::move(tag)), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}

FuncTimer::~FuncTimer() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    try {
        std::string text;
        text.reserve(name_.size() + 32);
        text += name_;
        text += " took ";
        appendNumber(text, static_cast<long long>(us / 1000));
        text += '.';
        appendNumber(text, static_cast<long long>(us % 1000 / 100));
        text += " ms";
        Logger::logInfo(text, tag_, 0, 2);
    } catch (...) {
    }
}

}  // namespace Benchmark
}  // namespace PagoraUtils
