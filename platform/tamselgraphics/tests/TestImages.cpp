#include "TestImages.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testimages {

bool writePng(const std::string& path, int width, int height, unsigned format, const void* pixels) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
}

bool writePalettePng(const std::string& path, int width, int height, const std::vector<unsigned char>& indices,
                     const std::vector<unsigned char>& paletteRgb) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(paletteRgb.size() / 3);
  return png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, paletteRgb.data()) != 0;
}

bool writeJpeg(const std::string& path, int width, int height, int components, const unsigned char* pixels,
               int quality) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(pixels) + static_cast<size_t>(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return fclose(file) == 0;
}

bool writeSolidGreyPng(const std::string& path, int width, int height, unsigned char grey) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, grey);
  return writePng(path, width, height, PNG_FORMAT_GRAY, pixels.data());
}

bool writeSolidGreyJpeg(const std::string& path, int width, int height, unsigned char grey) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, grey);
  return writeJpeg(path, width, height, 1, pixels.data());
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testimages
