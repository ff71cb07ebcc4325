#pragma once

#include <cstddef>

// Encodes an 8-bit grey picture (rows `stride` bytes apart) as a PNG in
// memory. The PNG must fit in width x height bytes, which every screen-like
// picture does; a picture that does not (a 1 x 1 image, noise) fails. With
// `fast` set, zlib level 1 is used, otherwise libpng's default level.
// Returns 1 and a malloc'ed *png of exactly *pngLength bytes, which the
// caller frees; returns 0 after printing one line on standard error, with
// *png and *pngLength unchanged and nothing left allocated. Thread-safe.
int encodeGreyPng(const unsigned char* pixels, int width, int height, int stride, unsigned char** png,
                  size_t* pngLength, int fast);
