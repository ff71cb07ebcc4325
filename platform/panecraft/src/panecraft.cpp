#include "panecraft/panecraft.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PANECRAFT_EXPORT __attribute__((visibility("default")))

// Plain C storage: the text leaves through free(), so nothing here may come
// from operator new.
struct PanecraftName {
  char* id;
  int wholescreen;
};

extern "C" PANECRAFT_EXPORT PanecraftName* panecraft_name_create(void) {
  return static_cast<PanecraftName*>(calloc(1, sizeof(PanecraftName)));
}

extern "C" PANECRAFT_EXPORT int panecraft_name_add_id(PanecraftName* name, const char* id) {
  // The separators would make the text mean something else to its reader.
  if (!name || !id || !*id || strpbrk(id, ";=")) return 0;
  char* copy = strdup(id);
  if (!copy) return 0;
  free(name->id);
  name->id = copy;
  return 1;
}

extern "C" PANECRAFT_EXPORT int panecraft_name_set_wholescreen(PanecraftName* name, int wholescreen) {
  if (!name) return 0;
  name->wholescreen = wholescreen ? 1 : 0;
  return 1;
}

extern "C" PANECRAFT_EXPORT char* panecraft_name_to_text(const PanecraftName* name) {
  if (!name) return nullptr;
  const char* id = name->id ? name->id : "";
  const size_t length = (name->id ? strlen("id=") + strlen(id) + 1 : 0) + strlen("wholescreen=0") + 1;
  char* text = static_cast<char*>(malloc(length));
  if (!text) return nullptr;
  if (name->id) {
    snprintf(text, length, "id=%s;wholescreen=%d", id, name->wholescreen);
  } else {
    snprintf(text, length, "wholescreen=%d", name->wholescreen);
  }
  return text;
}

extern "C" PANECRAFT_EXPORT void panecraft_name_free(PanecraftName* name) {
  if (!name) return;
  free(name->id);
  free(name);
}
