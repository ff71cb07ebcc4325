#pragma once

// The frame-buffer shim has no functions to call: preloaded, or linked into
// a test or benchmark program, it takes over ioctl(). For a descriptor open
// on the device root's "/dev/fb0" or "/dev/fb/0" (a regular file holding the
// whole frame), FBIOGET_VSCREENINFO is answered from the geometry file
// beside it, named as below, holding four decimal numbers: xres, yres,
// xres_virtual and bits_per_pixel. Without a readable geometry file the
// request fails with ENOTTY, as on a file that is no frame buffer. Every
// other descriptor and request goes to the real ioctl(). Thread-safe.
#define FBSHIM_GEOMETRY_SUFFIX ".geometry"
