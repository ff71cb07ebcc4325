#include "lumetrace/ObservedEvent.h"

#include <glib.h>

#include <cstdlib>

ObservedEvent* newObservedEvent() { return g_new0(ObservedEvent, 1); }

void freeObservedEvent(ObservedEvent* event) {
  if (!event) return;
  free(event->frame);  // snapshots come from the capture's malloc
  g_free(event->thumbnail);
  g_free(event);
}
