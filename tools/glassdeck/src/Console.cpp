#include "Console.h"

#include <cstdarg>

namespace glassdeck {

void say(int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  gchar* text = g_strdup_vprintf(format, arguments);
  va_end(arguments);
  // One g_print per line, so that the prefix and the message stay together.
  g_print("\33[33m%-4d\33[0m: %s", line, text);
  g_free(text);
}

}  // namespace glassdeck
