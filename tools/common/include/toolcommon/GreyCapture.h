#pragma once

#include <cstddef>

// Snapshots of the 8-bit grey frame buffer ("/dev/fb0", or "/dev/fb/0" where
// the first does not exist). Both return a malloc'ed width x height buffer
// (stride = width) and set *width and *height, or return null after printing
// the reason on standard output; *width and *height are then unchanged.

// Opens, maps, copies, unmaps and closes on every call. Thread-safe.
unsigned char* captureGreyFrame(int* width, int* height);

// Keeps the device open and mapped between calls and reuses the mapping
// while the geometry the device reports stays the same; a new geometry, or
// a failed query, releases the old mapping and descriptor before the device
// is opened again. What it holds is released at exit. Calls are serialised
// by an internal lock, so it is thread-safe.
unsigned char* captureGreyFrameFast(int* width, int* height);

// Copies `height` rows of `width` bytes from `source`, whose rows lie
// `sourcePitch` bytes apart (the frame buffer's line length), into
// `destination` packed at stride = width. The caller guarantees
// sourcePitch >= width.
void copyGreyRows(unsigned char* destination, const unsigned char* source, size_t width, size_t height,
                  size_t sourcePitch);
