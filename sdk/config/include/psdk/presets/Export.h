#pragma once

// Marks what the presets library exports. Everything else in the library,
// including its private copy of the native kit, is built hidden, so that two
// copies of the kit in one process (ours and the menu's) never meet.
#define PSDK_EXPORT __attribute__((visibility("default")))
