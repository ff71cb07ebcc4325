#pragma once

#include "lumetrace/ObserverState.h"

// The e-paper display controller's update lines in the kernel log: their
// parser, and the loop that reads the log and observes each line.

// One parsed controller line. `message` points into the parsed text.
struct ControllerLine {
  ObservedEventKind kind;  // kEventEpdcStart, kEventEpdcSend or kEventEpdcEnd
  int marker;              // at least 1
  const char* message;     // the text after the first "] "
  bool hasRegion;          // send lines with " top=..., left=..., width=..., height=..."
  int x;
  int y;
  int width;
  int height;
  char waveform[64];  // "waveform:...)" cut to 63 characters, or empty
};

// Parses the text after "mxc_epdc_fb: ": "[<marker>] <message>". Returns
// false, with *line unspecified, for a text without "[" at its start or
// without "] ", a marker below 1, or a message that is no update start,
// send or end.
bool parseControllerLine(const char* text, ControllerLine* line);

// Parses, stamps, prints "EPDC [<marker>] <message>" and records the event
// (send lines with a region get a snapshot). Ignored texts leave no trace.
void observeControllerText(ObserverState* state, const char* text);

// Splits a NUL-terminated read of the kernel log into lines at "\n" and
// observes every line that holds "mxc_epdc_fb: ".
void observeKernelLogText(ObserverState* state, char* text);

// Where kernel-log text comes from: the syslog interface on the device,
// lines of a test's own in tests. Calls come from the kernel-log thread
// only (and from the drain before it starts).
struct KernelLogSource {
  // Blocks until text is there; returns the bytes read (<= length) or -1.
  int (*read)(char* buffer, int length, void* data);
  // Bytes waiting to be read, or -1.
  int (*unread)(void* data);
  // Waits about `milliseconds` before the next read after a failed one.
  void (*pause)(unsigned milliseconds, void* data);
  void* data;
};

// The kernel's own log, read (and thereby consumed) through klogctl().
KernelLogSource systemKernelLog();

// Reads and throws away whatever is waiting (up to 16384 bytes), so that the
// observer sees only lines written after it started.
void drainKernelLog(const KernelLogSource& source);

// One read of at most 8191 bytes, observed line by line. A failed read
// pauses about a second, so that a log that keeps failing costs no CPU.
// Returns whether the read succeeded.
bool readKernelLogOnce(ObserverState* state, const KernelLogSource& source);

// Starts the thread that calls readKernelLogOnce for ever. The source must
// stay valid for the life of the process.
void startKernelLogThread(ObserverState* state, const KernelLogSource* source);
