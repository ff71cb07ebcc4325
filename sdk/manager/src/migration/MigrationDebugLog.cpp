#include "migration/MigrationDebugLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <ios>
#include <memory>

#include "core/DevicePath.h"
#include "pndk/fs/FileHandle.h"

namespace psdk {
namespace presets {
namespace {

constexpr std::size_t kBufferBytes = 256;

} // namespace

void MigrationDebugLog(const char* tag, const char* format, ...)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);

    // Both buffers are bounded: a longer message is cut, never overflows.
    char stamp[kBufferBytes];
    std::snprintf(stamp, sizeof stamp, "%d-%d %d:%02d:%02d.%03lld:", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, milliseconds);
    char message[kBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);

    const pndk::fs::FileHandle file(core::DevicePath("/var/local/java/prefs/MigrationDebug.log"));
    const std::unique_ptr<std::ofstream> stream = file.CreateOutputStream(std::ios::out | std::ios::app);
    if (!stream || !*stream) {
        return;
    }
    *stream << stamp << (tag != nullptr ? tag : "") << ": " << message << '\n';
    stream->flush();
    stream->close();
}

} // namespace presets
} // namespace psdk
