#pragma once

#include <string>

namespace pndk {
namespace core {

// Name of a log level as printed in a log line, starting with the colour
// escape of that level ("UNKNOWN", uncoloured, for any other number).
std::string LogLevelToName(int level);

// The kit's console logger: one line per message on standard output,
// printed when the message's level is at or below the threshold.
class Logger {
public:
    // `fmt` is always a printf format: pass outside text as an argument of
    // a "%s", never as the format itself.
    static void Log(int level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    static void SetLogLevel(int level);
    static int GetLogLevel();

private:
    static int log_level_;
};

} // namespace core
} // namespace pndk
