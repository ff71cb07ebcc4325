#include "toolcommon/GreyPng.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The encoder writes into an area of the raw image's size, fixed up front,
// so a frame costs one allocation instead of a growing buffer.
struct OutputArea {
  unsigned char* bytes;
  size_t capacity;
  size_t used;
};

void appendToArea(png_structp png, png_bytep data, png_size_t length) {
  auto* area = static_cast<OutputArea*>(png_get_io_ptr(png));
  if (length > area->capacity - area->used) png_error(png, "Write Error");
  memcpy(area->bytes + area->used, data, length);
  area->used += length;
}

// Runs every libpng call that may fail. libpng reports errors by longjmp,
// so this frame holds nothing that needs a destructor; everything it
// touches was allocated by the caller, which releases it either way.
bool writePng(png_structp png, png_infop info, png_bytep* rows, OutputArea* area, int width, int height,
              int fast) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, area, appendToArea, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (fast) png_set_compression_level(png, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

int encodeGreyPng(const unsigned char* pixels, int width, int height, int stride, unsigned char** png,
                  size_t* pngLength, int fast) {
  if (!pixels || !png || !pngLength || width <= 0 || height <= 0 || stride < width) {
    fprintf(stderr, "encodeGreyPng: invalid image %dx%d, stride %d\n", width, height, stride);
    return 0;
  }
  const uint64_t rawSize = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  auto** rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * static_cast<size_t>(height)));
  auto* areaBytes = rawSize <= SIZE_MAX ? static_cast<unsigned char*>(malloc(static_cast<size_t>(rawSize))) : nullptr;
  if (!rows || !areaBytes) {
    fprintf(stderr, "malloc() failed\n");
    free(rows);
    free(areaBytes);
    return 0;
  }
  for (int i = 0; i < height; ++i) {
    rows[i] = const_cast<png_bytep>(pixels + static_cast<size_t>(i) * static_cast<size_t>(stride));
  }
  OutputArea area{areaBytes, static_cast<size_t>(rawSize), 0};

  int result = 0;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!writer) {
    fprintf(stderr, "png_create_write_struct() failed\n");
  } else if (!info) {
    fprintf(stderr, "png_create_info_struct() failed\n");
  } else if (!writePng(writer, info, rows, &area, width, height, fast)) {
    fprintf(stderr, "setjmp() failed\n");
  } else if (auto* copy = static_cast<unsigned char*>(malloc(area.used ? area.used : 1))) {
    memcpy(copy, area.bytes, area.used);
    *png = copy;
    *pngLength = area.used;
    result = 1;
  } else {
    fprintf(stderr, "malloc() failed\n");
  }
  if (writer) png_destroy_write_struct(&writer, info ? &info : nullptr);
  free(rows);
  free(areaBytes);
  return result;
}
