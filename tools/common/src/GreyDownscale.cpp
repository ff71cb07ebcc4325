#include "toolcommon/GreyImage.h"

#include <cstdlib>
#include <cstring>

namespace {

GreyImage emptyImage() { return GreyImage{nullptr, 0, 0, 0}; }

}  // namespace

GreyImage downscaleGrey2(const GreyImage& source) {
  GreyImage out = emptyImage();
  if (!source.pixels || source.width < 2 || source.height < 2) return out;
  const int width = source.width / 2;
  const int height = source.height / 2;
  auto* pixels = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height));
  if (!pixels) return out;
  const size_t stride = static_cast<size_t>(source.stride);
  for (int y = 0; y < height; ++y) {
    const unsigned char* top = source.pixels + 2 * y * stride;
    const unsigned char* bottom = top + stride;
    unsigned char* row = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const unsigned sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
      row[x] = static_cast<unsigned char>(sum >> 2);
    }
  }
  out.pixels = pixels;
  out.width = width;
  out.height = height;
  out.stride = width;
  return out;
}

GreyImage downscaleGrey4(const GreyImage& source) {
  GreyImage out = emptyImage();
  if (!source.pixels || source.width < 1 || source.height < 1) return out;
  const int width = (source.width + 3) / 4;
  const int height = (source.height + 3) / 4;
  const int stride = (width + 3) & ~3;
  auto* pixels = static_cast<unsigned char*>(calloc(static_cast<size_t>(stride), height));
  if (!pixels) return out;
  const size_t sourceStride = static_cast<size_t>(source.stride);
  const int fullColumns = source.width / 4;
  for (int by = 0; by < height; ++by) {
    const int y0 = by * 4;
    const int rows = source.height - y0 < 4 ? source.height - y0 : 4;
    const unsigned char* block = source.pixels + y0 * sourceStride;
    unsigned char* row = pixels + static_cast<size_t>(by) * stride;
    if (rows == 4) {
      // Whole blocks: a plain loop over fixed 4 x 4 sums, which the compiler
      // turns into vector code.
      const unsigned char* r0 = block;
      const unsigned char* r1 = r0 + sourceStride;
      const unsigned char* r2 = r1 + sourceStride;
      const unsigned char* r3 = r2 + sourceStride;
      for (int bx = 0; bx < fullColumns; ++bx) {
        const int x = bx * 4;
        unsigned sum = 0;
        for (int i = 0; i < 4; ++i) sum += r0[x + i] + r1[x + i] + r2[x + i] + r3[x + i];
        row[bx] = static_cast<unsigned char>(sum >> 4);
      }
    }
    const int firstPartial = rows == 4 ? fullColumns : 0;
    for (int bx = firstPartial; bx < width; ++bx) {
      const int x0 = bx * 4;
      const int columns = source.width - x0 < 4 ? source.width - x0 : 4;
      unsigned sum = 0;
      for (int dy = 0; dy < rows; ++dy) {
        const unsigned char* p = block + dy * sourceStride + x0;
        for (int dx = 0; dx < columns; ++dx) sum += p[dx];
      }
      row[bx] = static_cast<unsigned char>(sum / static_cast<unsigned>(rows * columns));
    }
  }
  out.pixels = pixels;
  out.width = width;
  out.height = height;
  out.stride = stride;
  return out;
}

int chooseGreyReduction(int width, int height, bool scalingEnabled) {
  if (!scalingEnabled) return 1;
  const int larger = width > height ? width : height;
  return larger < 1000 ? 2 : 4;
}
