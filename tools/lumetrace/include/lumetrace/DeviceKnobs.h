#pragma once

#include <cstdio>
#include <string>

// The device settings the observer touches when it follows the display
// controller: the controller's debug and temperature knobs, and the system
// logger, which would otherwise take the controller's lines out of the
// kernel log first. Every function takes the folder the device's paths live
// under (devicepath::root() in the tool, a temporary folder in tests);
// messages name the paths as on the device. Not thread-safe; the tool calls
// them from its main thread.

struct ControllerKnob {
  const char* path;  // as on the device
  const char* text;  // written bare, without a line end
};

// The nine knobs, in the order they are written.
extern const ControllerKnob kControllerKnobs[9];

// Writes each knob whose file exists; absent ones are skipped, never
// created. A file that cannot be opened for writing is reported on `out`
// ("Can NOT open <path> for writing") and skipped.
void writeControllerKnobs(const std::string& root, FILE* out);

// Whether the system logger runs: "/var/run/syslog-ng.pid" holds a pid above
// 0 whose "/proc/<pid>/cmdline" (the real one) starts with "syslog". False
// when the pid file is missing or unreadable.
bool syslogRuns(const std::string& root);

// Runs "<root>/sbin/stop syslog" or "<root>/sbin/start syslog" (`program`
// is "/sbin/stop" or "/sbin/start") without a shell and waits for it.
// Returns false, after printing why on standard error, when it could not
// be run or did not exit with 0.
bool runSyslogCommand(const std::string& root, const char* program);
