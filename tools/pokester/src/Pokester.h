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

// A decimal coordinate as text: what is not a number reads as 0 and values
// beyond int are clamped to its range.
int parseCoordinate(const char* text);

// The whole program: prints its messages on standard output and returns
// the exit code.
int runPokester(int argc, char** argv);
