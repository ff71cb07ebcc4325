#pragma once

#include <linux/input.h>

#include <stddef.h>

// The tap injector's parts: plain functions without shared state, so any
// thread may call them.

// The touch controller families whose drivers' tap sequences are known.
enum class TouchController {
  None,
  Goodix,           // "goodix-ts": 9 records
  CyttspWithKeys,   // "cyttsp5_mt" with key capabilities 6420: 13 records
  Cyttsp,           // "cyttsp5_mt" otherwise: 11 records
};

struct TouchDevice {
  TouchController controller;
  // n of "/dev/input/event<n>", -1 with TouchController::None.
  int eventNumber;
};

// The most records a tap sequence has.
constexpr size_t kMaxTapRecords = 13;

// Looks at the names of event0 to event9 under "/sys/class/input" (through
// the device root) and returns the first known controller, or None.
TouchDevice findTouchDevice();

// Fills `records` (room for kMaxTapRecords) with the controller's tap at
// (x, y), each stamped with the wall clock just before it is filled, and
// returns their number; 0 for TouchController::None.
size_t buildTapRecords(TouchController controller, int x, int y, struct input_event* records);

// Reads a coordinate that is wholly a decimal number (an optional sign, then
// digits) within the int range into *value; false, leaving it unchanged, for
// anything else.
bool parseCoordinate(const char* text, int* value);

// The whole program: prints what it did on standard output and what is wrong
// with its arguments (the usage line among them) on standard error, and
// returns the exit code.
int runPokester(int argc, char** argv);
