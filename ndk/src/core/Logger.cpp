#include "pndk/core/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace pndk {
namespace core {

int Logger::log_level_ = 2;

std::string LogLevelToName(int level)
{
    switch (level) {
    case 1:
        return "\033[31mCRITICAL";
    case 2:
        return "\033[31mERROR";
    case 3:
        return "\033[33mWARN";
    case 4:
        return "\033[34mINFO";
    case 5:
        return "\033[0mDEBUG";
    case 6:
        return "\033[0mVERBOSE";
    default:
        return "UNKNOWN";
    }
}

namespace {

void AppendFormatted(std::string& line, const char* fmt, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length <= 0) {
        return;
    }
    const std::size_t start = line.size();
    line.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&line[start], static_cast<std::size_t>(length) + 1, fmt, args);
    line.resize(start + static_cast<std::size_t>(length));
}

void AppendPrintf(std::string& line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void AppendPrintf(std::string& line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    AppendFormatted(line, fmt, args);
    va_end(args);
}

} // namespace

void Logger::Log(int level, const char* tag, const char* fmt, ...)
{
    if (level > log_level_) {
        return;
    }

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);

    // The line is assembled first and written with one call, so that lines
    // of different threads do not interleave mid-line.
    std::string line;
    AppendPrintf(line, "%d-%d %d:%02d:%02d.%03lld:", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec, static_cast<long long>(now.tv_nsec / 1000000 % 1000));
    AppendPrintf(line, "\33[32m%s:%s:\33[0m", tag ? tag : "", LogLevelToName(level).c_str());
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        AppendFormatted(line, fmt, args);
        va_end(args);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void Logger::SetLogLevel(int level)
{
    log_level_ = level;
}

int Logger::GetLogLevel()
{
    return log_level_;
}

} // namespace core
} // namespace pndk
