#pragma once

#include <cstdint>

// One event the observer saw, as the console prints it and the report shows
// it. Records are plain data; whoever holds the event list owns them.

// Values are part of the report's rows and stay fixed.
enum ObservedEventKind : int32_t {
  kEventDamage = 0,     // the X server repainted part of the screen
  kEventButtonDown = 1,
  kEventButtonUp = 2,
  kEventEpdcStart = 3,  // the display controller began an update
  kEventEpdcSend = 4,   // ... sent an update to the panel
  kEventEpdcEnd = 5,    // ... finished an update
};

struct ObservedEvent {
  unsigned char* frame;  // malloc'ed grey snapshot, stride = frameWidth; null when none or once thumbnailed
  char* thumbnail;       // g_malloc'ed base64 PNG; null until a report first shows the event
  int32_t frameWidth;
  int32_t frameHeight;
  ObservedEventKind kind;
  int32_t x;  // damage x, pointer x or update left
  int32_t y;  // damage y, pointer y or update top
  int32_t width;
  int32_t height;
  int32_t seconds;  // wall-clock time of the event
  int32_t microseconds;
  int32_t delta;  // milliseconds since the previous event of any kind
  int32_t scale;  // 0 without a snapshot, 1 with one, 2 or 4 once the report reduced it
  int32_t button;
  int32_t marker;
  char waveform[64];  // NUL-terminated, at most 63 characters
};

// A zero-filled record. Never returns null (GLib aborts when memory runs out).
ObservedEvent* newObservedEvent();

// Frees the snapshot, the thumbnail and the record. Null is ignored.
void freeObservedEvent(ObservedEvent* event);
