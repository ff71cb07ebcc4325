#pragma once

#include <glib.h>

namespace glassdeck {

// Prints one console line through g_print, led by `line` in yellow, padded
// to four columns, and ": ". Callers go through GLASSDECK_SAY so that the
// number is the line that prints. Main thread only (g_print itself is
// thread-safe, the lines of two threads could interleave).
void say(int line, const char* format, ...) G_GNUC_PRINTF(2, 3);

}  // namespace glassdeck

#define GLASSDECK_SAY(...) ::glassdeck::say(__LINE__, __VA_ARGS__)
