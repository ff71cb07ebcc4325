#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Decoding of image files to 8-bit grey, one byte per pixel, rows top to
// bottom at stride = width.
//
// Both functions take (path, flags, out pixels, out width, out height, out
// bits per pixel); `flags` is reserved and must be 0. On success they return
// 1 with *pixels a malloc'ed width x height buffer the caller frees and
// *bitsPerPixel = 8. They return 0, leaving every out-value unchanged and
// nothing allocated, when the path is not a readable regular file, is not an
// image of their format, is damaged or cut short, has a side of more than
// TAMSEL_MAX_IMAGE_SIDE pixels, when flags is not 0, or when memory runs
// out. They never end the process and print nothing. Thread-safe.
#define TAMSEL_MAX_IMAGE_SIDE 16384

// PNG of any colour type and depth. Colour is reduced to its luminance and
// transparent parts are laid on white.
int tamsel_decode_png_grey(const char* path, int flags, unsigned char** pixels, int* width, int* height,
                           int* bitsPerPixel);

// Baseline or progressive JPEG, decoded straight to grey.
int tamsel_decode_jpeg_grey(const char* path, int flags, unsigned char** pixels, int* width, int* height,
                            int* bitsPerPixel);

#ifdef __cplusplus
}
#endif
