#include "tamselgraphics/tamselgraphics.h"

#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>

#define TAMSEL_EXPORT __attribute__((visibility("default")))

namespace {

// A viewer decodes every entry of a folder it is shown; a FIFO or a device
// there must not block it, so the file is opened without waiting and only a
// regular file is read.
FILE* openRegularFile(const char* path) {
  if (!path) return nullptr;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

bool acceptableSize(unsigned long width, unsigned long height) {
  return width > 0 && height > 0 && width <= TAMSEL_MAX_IMAGE_SIDE && height <= TAMSEL_MAX_IMAGE_SIDE;
}

// libjpeg reports a fatal error by calling error_exit, whose default ends
// the process; ours jumps back into the decoder instead. Damaged data that
// libjpeg only warns about (a file cut short is padded with grey) counts as
// a failure too, so that half a picture is never shown as a whole one.
struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf back;
  bool corrupt;
};

void jpegErrorExit(j_common_ptr info) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
  longjmp(errors->back, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<JpegErrors*>(info->err)->corrupt = true;
}

void jpegSilent(j_common_ptr) {}

// Only trivially destructible locals live in this function: longjmp must not
// skip a destructor.
unsigned char* decodeJpeg(FILE* file, int* width, int* height) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  unsigned char* volatile buffer = nullptr;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  errors.manager.emit_message = jpegMessage;
  errors.manager.output_message = jpegSilent;
  errors.corrupt = false;
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    free(buffer);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (!acceptableSize(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  const size_t rowLength = info.output_width;
  if (info.output_components != 1 || !acceptableSize(info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  buffer = static_cast<unsigned char*>(malloc(rowLength * info.output_height));
  if (!buffer) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = buffer + rowLength * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  const bool corrupt = errors.corrupt;
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  if (corrupt) {
    free(buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace

extern "C" TAMSEL_EXPORT int tamsel_decode_png_grey(const char* path, int flags, unsigned char** pixels,
                                                    int* width, int* height, int* bitsPerPixel) {
  if (flags != 0 || !pixels || !width || !height || !bitsPerPixel) return 0;
  FILE* file = openRegularFile(path);
  if (!file) return 0;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) {
    fclose(file);
    return 0;
  }
  if (!acceptableSize(image.width, image.height)) {
    png_image_free(&image);
    fclose(file);
    return 0;
  }
  image.format = PNG_FORMAT_GRAY;
  const size_t size = static_cast<size_t>(image.width) * image.height;
  unsigned char* buffer = static_cast<unsigned char*>(malloc(size));
  if (!buffer) {
    png_image_free(&image);
    fclose(file);
    return 0;
  }
  // For grey output libpng lays transparent pixels on the green channel.
  png_color white = {255, 255, 255};
  const int done = png_image_finish_read(&image, &white, buffer, static_cast<png_int_32>(image.width), nullptr);
  fclose(file);
  if (!done) {
    png_image_free(&image);
    free(buffer);
    return 0;
  }
  *pixels = buffer;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  *bitsPerPixel = 8;
  return 1;
}

extern "C" TAMSEL_EXPORT int tamsel_decode_jpeg_grey(const char* path, int flags, unsigned char** pixels,
                                                     int* width, int* height, int* bitsPerPixel) {
  if (flags != 0 || !pixels || !width || !height || !bitsPerPixel) return 0;
  FILE* file = openRegularFile(path);
  if (!file) return 0;
  int decodedWidth = 0;
  int decodedHeight = 0;
  unsigned char* buffer = decodeJpeg(file, &decodedWidth, &decodedHeight);
  fclose(file);
  if (!buffer) return 0;
  *pixels = buffer;
  *width = decodedWidth;
  *height = decodedHeight;
  *bitsPerPixel = 8;
  return 1;
}
