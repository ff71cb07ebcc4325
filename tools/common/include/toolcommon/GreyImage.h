#pragma once

#include <cstddef>
#include <cstdint>

// An 8-bit grey picture: one byte per pixel, rows top to bottom, each row
// starting `stride` bytes after the previous one. The buffer comes from
// malloc; whoever receives a GreyImage from these functions frees `pixels`.
struct GreyImage {
  unsigned char* pixels;
  int width;
  int height;
  int stride;
};

// Halves both sides with a 2 x 2 box filter: width / 2 by height / 2,
// stride = width, an odd last column or row dropped. Returns pixels == null
// when the result is empty or cannot be allocated. Thread-safe.
GreyImage downscaleGrey2(const GreyImage& source);

// Quarters both sides with a 4 x 4 box filter: (width + 3) / 4 by
// (height + 3) / 4, stride rounded up to a multiple of 4 (padding zeroed).
// A partial block at the right or bottom edge is the truncated average of
// the pixels it holds. Returns pixels == null when the result is empty or
// cannot be allocated. Thread-safe.
GreyImage downscaleGrey4(const GreyImage& source);

// The reduction a report thumbnail gets: 1 (none) when scaling is off, 2
// when the larger side is below 1000 pixels, 4 otherwise.
int chooseGreyReduction(int width, int height, bool scalingEnabled);
