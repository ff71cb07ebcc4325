#pragma once

#include <string>
#include <vector>

// Writers of small picture files for tests. Each returns false when the
// file could not be written.
namespace testimages {

// An 8-bit PNG of the given libpng simplified-API format (PNG_FORMAT_GRAY,
// PNG_FORMAT_RGB, PNG_FORMAT_LINEAR_Y for 16-bit, ...). `pixels` holds
// width x height samples of that format, rows packed.
bool writePng(const std::string& path, int width, int height, unsigned format, const void* pixels);

// A palette PNG: `indices` of width x height into `paletteRgb` (3 bytes per
// entry, at most 256 entries).
bool writePalettePng(const std::string& path, int width, int height, const std::vector<unsigned char>& indices,
                     const std::vector<unsigned char>& paletteRgb);

// A JPEG of `components` (1 grey or 3 RGB) samples per pixel, rows packed.
bool writeJpeg(const std::string& path, int width, int height, int components, const unsigned char* pixels,
               int quality = 95);

bool writeSolidGreyPng(const std::string& path, int width, int height, unsigned char grey);
bool writeSolidGreyJpeg(const std::string& path, int width, int height, unsigned char grey);

// Writes `bytes` as they are.
bool writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

}  // namespace testimages
