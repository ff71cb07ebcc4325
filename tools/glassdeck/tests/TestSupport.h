#pragma once

#include <glib.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace glassdeck {

// The width and height of a PNG held in `bytes`, or false when it is none.
inline bool pngSize(const std::string& bytes, unsigned* width, unsigned* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  *width = image.width;
  *height = image.height;
  png_image_free(&image);
  return true;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string base64Decode(const std::string& text) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::string result(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return result;
}

}  // namespace glassdeck
