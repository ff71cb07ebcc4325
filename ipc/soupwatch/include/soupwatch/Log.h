#pragma once

#include <functional>
#include <string>

namespace soupwatch {

enum class Severity { Info, Warn, Error };

// Where the lines of this library go, with the source line that logs them.
// Called on the thread that serves the server; whatever it throws is dropped.
using LogSink = std::function<void(Severity severity, const std::string& text, int line)>;

}  // namespace soupwatch
