#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// What the UI-introspection proxy reports, read here from the X display
// named by DISPLAY. Every text is malloc'ed JSON that the caller frees; null
// means no display (or, for getAllWidgets, no such window). Each call opens
// and closes a connection of its own; calls are serialised by an internal
// lock, so they are thread-safe. While a call runs, Xlib's protocol-error
// handler, which is process-wide, is swapped for one that ignores errors
// (windows may go away while they are read).

// The viewable top-level windows, bottom to top, as an array of
// {"niceName", "x", "y", "w", "h"}: niceName is the window's name, or "0x"
// and its hex id when it has none; the box is in screen coordinates.
char* getAllVisibleWinInfo(void);

// {"all_widget_properties": [...]}: every viewable descendant of the
// top-level window whose niceName is `niceName`, depth first, each as
// {"name", "is_visible": true, "position": {"left", "top"},
// "size": {"width", "height"}} with the position in screen coordinates.
// `flags` is not read.
char* getAllWidgets(const char* niceName, int flags);

#ifdef __cplusplus
}
#endif
