#pragma once

#include <glib.h>

#include <cstdint>
#include <cstdio>

#include "lumetrace/ObservedEvent.h"

// The observer's process-wide state and the steps every event takes: the
// time stamp, the console line and, while recording, the record in the
// bounded list. Every function here may be called from any thread; the
// event mutex serialises them.

// A grey snapshot of the screen: a malloc'ed width x height buffer, or null.
typedef unsigned char* (*SnapshotFunction)(int* width, int* height);

struct ObserverState {
  // Guards previousSeconds/previousMicroseconds, events and the records in
  // it. Statically zeroed or set up by initObserverState.
  GMutex eventMutex;
  int32_t previousSeconds;  // 0: no event yet
  int32_t previousMicroseconds;
  bool quiet;
  GQueue events;  // ObservedEvent*, oldest first
  GThread* serverThread;
  bool disableScale;
  bool recording;  // on once the report server runs
  bool fast;
  int maxLength;   // at least 1
  FILE* console;   // where event lines go (standard output)
  SnapshotFunction capture;      // the plain snapshot
  SnapshotFunction captureFast;  // the one that keeps the device mapped
};

// Defaults: max-length 20, not quiet, not recording, lines to stdout, the
// frame-buffer captures.
void initObserverState(ObserverState* state);

// Frees every record and empties the list, under the event mutex.
void clearObservedEvents(ObserverState* state);

// Stamps an event that happened at seconds.microseconds and returns its
// delta in milliseconds (0 for the first event): the whole time since the
// previous event, truncated. Prints the separator line first when the delta
// exceeds 3000 ms and the tool is not quiet. Takes the event mutex.
int32_t stampEventAt(ObserverState* state, int32_t seconds, int32_t microseconds);

// Reads the wall clock under the event mutex and stamps it as above.
void stampEventNow(ObserverState* state, int32_t* seconds, int32_t* microseconds, int32_t* delta);

// "%d.%06d: <text> [<delta> ms]" with the delta in yellow, unless quiet.
void printEventLine(ObserverState* state, int32_t seconds, int32_t microseconds, const char* text, int32_t delta);

// Appends a copy of `fields` (frame and thumbnail ignored) while recording
// is on; a no-op otherwise. With `snapshot`, the scale becomes 1 and the
// screen is captured (the fast capture when `fast` is set); a failed capture
// leaves the record without one. The oldest record goes first once the list
// holds maxLength records. Takes the event mutex, so the capture runs under it.
void recordEvent(ObserverState* state, const ObservedEvent& fields, bool snapshot);

// Stamp, console line and record of the two X events.
void observeDamage(ObserverState* state, int x, int y, int width, int height);
void observeButton(ObserverState* state, bool pressed, int button, int x, int y);
