#include "toolcommon/GreyPng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// White with dark strokes and a few mid greys: compresses like a screen.
std::vector<unsigned char> screenLike(int width, int height, int stride) {
  std::vector<unsigned char> px(static_cast<size_t>(stride) * height, 0x5a);  // padding, never encoded
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char v = 255;
      if ((y % 24) > 6 && (y % 24) < 18 && (x / 3 + y / 24) % 5 != 0 && x % 11 > 2) v = 20;
      if (x == y) v = static_cast<unsigned char>(x % 256);
      px[static_cast<size_t>(y) * stride + x] = v;
    }
  }
  return px;
}

std::vector<unsigned char> decode(const unsigned char* png, size_t length, int* width, int* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, length)) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return {};
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << "PNG does not decode: " << image.message;
    return {};
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

TEST(EncodeGreyPngTest, RoundTripKeepsEveryPixel) {
  struct Case {
    int width, height, stride, fast;
  } cases[] = {
      {64, 48, 64, 1}, {64, 48, 80, 0}, {333, 17, 340, 1}, {1072, 1448, 1072, 1}, {1072, 1448, 1088, 0}, {8, 300, 13, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride << " fast " << c.fast);
    const std::vector<unsigned char> px = screenLike(c.width, c.height, c.stride);
    unsigned char* png = nullptr;
    size_t length = 0;
    ASSERT_EQ(encodeGreyPng(px.data(), c.width, c.height, c.stride, &png, &length, c.fast), 1);
    ASSERT_NE(png, nullptr);
    ASSERT_GT(length, 8u);
    int width = 0, height = 0;
    const std::vector<unsigned char> back = decode(png, length, &width, &height);
    free(png);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    for (int y = 0; y < c.height; ++y) {
      ASSERT_EQ(0, memcmp(back.data() + static_cast<size_t>(y) * c.width, px.data() + static_cast<size_t>(y) * c.stride,
                          c.width))
          << "row " << y;
    }
  }
}

TEST(EncodeGreyPngTest, PngLargerThanTheRawImageFailsAndLeaksNothing) {
  const unsigned char pixel = 128;
  unsigned char* png = reinterpret_cast<unsigned char*>(0x1);
  size_t length = 77;
  testing::internal::CaptureStderr();
  EXPECT_EQ(encodeGreyPng(&pixel, 1, 1, 1, &png, &length, 1), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("setjmp() failed\n"), std::string::npos) << err;
  EXPECT_EQ(png, reinterpret_cast<unsigned char*>(0x1));
  EXPECT_EQ(length, 77u);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(EncodeGreyPngTest, RefusesImpossibleImages) {
  const unsigned char pixels[16] = {};
  unsigned char* png = nullptr;
  size_t length = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(encodeGreyPng(pixels, 0, 4, 4, &png, &length, 1), 0);
  EXPECT_EQ(encodeGreyPng(pixels, 4, -1, 4, &png, &length, 1), 0);
  EXPECT_EQ(encodeGreyPng(pixels, 4, 4, 3, &png, &length, 1), 0);
  EXPECT_EQ(encodeGreyPng(nullptr, 4, 4, 4, &png, &length, 1), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(png, nullptr);
}

}  // namespace
