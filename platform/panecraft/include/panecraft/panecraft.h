#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Builds the name a window gives itself so that the window manager knows
// which application it belongs to and how to place it. Not thread-safe: a
// builder belongs to the thread that created it.
typedef struct PanecraftName PanecraftName;

// A new, empty builder, or null when memory runs out.
PanecraftName* panecraft_name_create(void);

// Sets the application id ("com.tamsel.Mockreel"). Returns 1, or 0 (builder
// unchanged) when `name` or `id` is null, `id` is empty, holds ';' or '=',
// or memory runs out.
int panecraft_name_add_id(PanecraftName* name, const char* id);

// Marks the application as covering the whole screen (nonzero) or not (0).
// Returns 1, or 0 when `name` is null.
int panecraft_name_set_wholescreen(PanecraftName* name, int wholescreen);

// The name as text, such as "id=com.tamsel.Mockreel;wholescreen=1": the id
// first when one was added, then the whole-screen mark. Returns a malloc'ed
// text the caller frees with free(), or null when `name` is null or memory
// runs out. The builder is unchanged.
char* panecraft_name_to_text(const PanecraftName* name);

// Frees the builder; null is ignored.
void panecraft_name_free(PanecraftName* name);

#ifdef __cplusplus
}
#endif
