#include "lumetrace/ObserverState.h"

#include <sys/time.h>

#include <cstring>

#include "toolcommon/GreyCapture.h"

namespace {

// The console line separating bursts of activity more than 3 s apart.
const char kSeparator[] = "==================================================\n";
constexpr int64_t kSeparatorGapMs = 3000;

int32_t stampLocked(ObserverState* state, int32_t seconds, int32_t microseconds) {
  int32_t delta = 0;
  if (state->previousSeconds != 0) {
    // The microsecond difference is truncated on its own, before the whole
    // seconds are added, so a borrow rounds the delta up where truncating
    // the elapsed time would round it down; the reports count it that way.
    // 64 bits, so that a clock jump cannot overflow.
    const int64_t elapsedMs = (static_cast<int64_t>(microseconds) - state->previousMicroseconds) / 1000 +
                              (static_cast<int64_t>(seconds) - state->previousSeconds) * 1000;
    delta = static_cast<int32_t>(elapsedMs > INT32_MAX ? INT32_MAX : elapsedMs < INT32_MIN ? INT32_MIN : elapsedMs);
  }
  if (delta > kSeparatorGapMs && !state->quiet) fputs(kSeparator, state->console);
  state->previousSeconds = seconds;
  state->previousMicroseconds = microseconds;
  return delta;
}

}  // namespace

void initObserverState(ObserverState* state) {
  memset(state, 0, sizeof *state);
  g_mutex_init(&state->eventMutex);
  g_queue_init(&state->events);
  state->maxLength = 20;
  state->console = stdout;
  state->capture = captureGreyFrame;
  state->captureFast = captureGreyFrameFast;
}

void clearObservedEvents(ObserverState* state) {
  g_mutex_lock(&state->eventMutex);
  while (!g_queue_is_empty(&state->events)) freeObservedEvent(static_cast<ObservedEvent*>(g_queue_pop_head(&state->events)));
  g_mutex_unlock(&state->eventMutex);
}

int32_t stampEventAt(ObserverState* state, int32_t seconds, int32_t microseconds) {
  g_mutex_lock(&state->eventMutex);
  const int32_t delta = stampLocked(state, seconds, microseconds);
  g_mutex_unlock(&state->eventMutex);
  return delta;
}

void stampEventNow(ObserverState* state, int32_t* seconds, int32_t* microseconds, int32_t* delta) {
  g_mutex_lock(&state->eventMutex);
  // Read under the mutex so that events of different threads get their
  // stamps in the order their deltas are computed.
  timeval now{};
  gettimeofday(&now, nullptr);
  *seconds = static_cast<int32_t>(now.tv_sec);
  *microseconds = static_cast<int32_t>(now.tv_usec);
  *delta = stampLocked(state, *seconds, *microseconds);
  g_mutex_unlock(&state->eventMutex);
}

void printEventLine(ObserverState* state, int32_t seconds, int32_t microseconds, const char* text, int32_t delta) {
  if (state->quiet) return;
  fprintf(state->console, "%d.%06d: %s [\33[33m%d ms\33[0m]\n", seconds, microseconds, text, delta);
}

void recordEvent(ObserverState* state, const ObservedEvent& fields, bool snapshot) {
  if (!state->recording) return;
  g_mutex_lock(&state->eventMutex);
  ObservedEvent* event = newObservedEvent();
  *event = fields;
  event->frame = nullptr;
  event->thumbnail = nullptr;
  event->frameWidth = 0;
  event->frameHeight = 0;
  event->scale = 0;
  event->waveform[sizeof event->waveform - 1] = '\0';
  if (snapshot) {
    event->scale = 1;
    SnapshotFunction capture = state->fast ? state->captureFast : state->capture;
    int width = 0;
    int height = 0;
    event->frame = capture(&width, &height);
    if (event->frame) {
      event->frameWidth = width;
      event->frameHeight = height;
    }
  }
  const guint limit = state->maxLength < 1 ? 1u : static_cast<guint>(state->maxLength);
  while (g_queue_get_length(&state->events) >= limit)
    freeObservedEvent(static_cast<ObservedEvent*>(g_queue_pop_head(&state->events)));
  g_queue_push_tail(&state->events, event);
  g_mutex_unlock(&state->eventMutex);
}

void observeDamage(ObserverState* state, int x, int y, int width, int height) {
  int32_t seconds = 0, microseconds = 0, delta = 0;
  stampEventNow(state, &seconds, &microseconds, &delta);
  char text[128];
  snprintf(text, sizeof text, "Damage at %d,%d %dx%d", x, y, width, height);
  printEventLine(state, seconds, microseconds, text, delta);

  ObservedEvent fields{};
  fields.kind = kEventDamage;
  fields.x = x;
  fields.y = y;
  fields.width = width;
  fields.height = height;
  fields.seconds = seconds;
  fields.microseconds = microseconds;
  fields.delta = delta;
  recordEvent(state, fields, true);
}

void observeButton(ObserverState* state, bool pressed, int button, int x, int y) {
  int32_t seconds = 0, microseconds = 0, delta = 0;
  stampEventNow(state, &seconds, &microseconds, &delta);
  char text[128];
  if (pressed) {
    snprintf(text, sizeof text, "Button[%d] \u2193 at %d,%d", button, x, y);
  } else {
    snprintf(text, sizeof text, "\33[32mButton[%d] \u2191 at %d,%d\33[0m", button, x, y);
  }
  printEventLine(state, seconds, microseconds, text, delta);

  ObservedEvent fields{};
  fields.kind = pressed ? kEventButtonDown : kEventButtonUp;
  fields.x = x;
  fields.y = y;
  fields.button = button;
  fields.seconds = seconds;
  fields.microseconds = microseconds;
  fields.delta = delta;
  recordEvent(state, fields, true);
}
