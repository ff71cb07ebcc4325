#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Takes the screen of the X display named by DISPLAY as 8-bit grey, each
// pixel (299 R + 587 G + 114 B) / 1000. Returns a malloc'ed buffer of
// *width x *height bytes (stride = width) with *third = 8, which the caller
// frees; returns null, with the out-values unchanged, when there is no
// server, the capture fails or the connection broke. Never ends the
// process. One connection per process, opened on first use (and again after
// it broke); calls are serialised by an internal lock, so it is
// thread-safe. While it reads, it swaps in its own Xlib protocol-error
// handler, which is process-wide.
unsigned char* getScreenInfo(int* width, int* height, int* third);

#ifdef __cplusplus
}
#endif
