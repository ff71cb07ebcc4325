#include "tamselgraphics/tamselgraphics.h"

#include "TestImages.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Decoded {
  int ok = 0;
  std::vector<unsigned char> pixels;
  int width = -1;
  int height = -1;
  int bits = -1;
};

using Decoder = int (*)(const char*, int, unsigned char**, int*, int*, int*);

Decoded decode(Decoder decoder, const std::string& path) {
  Decoded result;
  unsigned char* pixels = nullptr;
  result.ok = decoder(path.c_str(), 0, &pixels, &result.width, &result.height, &result.bits);
  if (result.ok) {
    result.pixels.assign(pixels, pixels + static_cast<size_t>(result.width) * result.height);
    free(pixels);
  } else {
    EXPECT_EQ(pixels, nullptr) << path << ": out-values must stay unchanged on failure";
  }
  return result;
}

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "tamselgraphics-test.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(DecodeTest, GreyPngComesBackByteForByte) {
  const int width = 7;
  const int height = 3;
  std::vector<unsigned char> pixels(width * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 12);
  ASSERT_TRUE(testimages::writePng(file("g.png"), width, height, PNG_FORMAT_GRAY, pixels.data()));
  const Decoded d = decode(tamsel_decode_png_grey, file("g.png"));
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.width, width);
  EXPECT_EQ(d.height, height);
  EXPECT_EQ(d.bits, 8);
  EXPECT_EQ(d.pixels, pixels);
}

TEST_F(DecodeTest, ColourPngBecomesItsLuminance) {
  // White, black, a neutral grey, then pure red, green and blue.
  const unsigned char rgb[] = {255, 255, 255, 0, 0, 0, 100, 100, 100, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  ASSERT_TRUE(testimages::writePng(file("c.png"), 6, 1, PNG_FORMAT_RGB, rgb));
  const Decoded d = decode(tamsel_decode_png_grey, file("c.png"));
  ASSERT_EQ(d.ok, 1);
  ASSERT_EQ(d.pixels.size(), 6u);
  EXPECT_EQ(d.pixels[0], 255);
  EXPECT_EQ(d.pixels[1], 0);
  EXPECT_NEAR(d.pixels[2], 100, 1);
  // Green carries most of the light, blue the least.
  EXPECT_GT(d.pixels[4], d.pixels[3]);
  EXPECT_GT(d.pixels[3], d.pixels[5]);
  EXPECT_GT(d.pixels[5], 0);
}

TEST_F(DecodeTest, PalettePngUsesThePaletteColours) {
  const std::vector<unsigned char> palette = {0, 0, 0, 60, 60, 60, 200, 200, 200};
  const std::vector<unsigned char> indices = {2, 1, 0, 1, 2, 0};
  ASSERT_TRUE(testimages::writePalettePng(file("p.png"), 3, 2, indices, palette));
  const Decoded d = decode(tamsel_decode_png_grey, file("p.png"));
  ASSERT_EQ(d.ok, 1);
  ASSERT_EQ(d.pixels.size(), 6u);
  const unsigned char want[] = {200, 60, 0, 60, 200, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(d.pixels[i], want[i], 1) << "pixel " << i;
}

TEST_F(DecodeTest, SixteenBitPngIsReducedToEightBits) {
  const unsigned short samples[] = {0, 65535, 32768, 16384};
  ASSERT_TRUE(testimages::writePng(file("16.png"), 4, 1, PNG_FORMAT_LINEAR_Y, samples));
  const Decoded d = decode(tamsel_decode_png_grey, file("16.png"));
  ASSERT_EQ(d.ok, 1);
  ASSERT_EQ(d.pixels.size(), 4u);
  EXPECT_EQ(d.pixels[0], 0);
  EXPECT_EQ(d.pixels[1], 255);
  EXPECT_GT(d.pixels[2], d.pixels[3]);
  EXPECT_GT(d.pixels[3], 0);
}

TEST_F(DecodeTest, TransparentPngPartsAreWhite) {
  const unsigned char greyAlpha[] = {0, 0, 0, 255, 40, 255};
  ASSERT_TRUE(testimages::writePng(file("a.png"), 3, 1, PNG_FORMAT_GA, greyAlpha));
  const Decoded d = decode(tamsel_decode_png_grey, file("a.png"));
  ASSERT_EQ(d.ok, 1);
  ASSERT_EQ(d.pixels.size(), 3u);
  EXPECT_EQ(d.pixels[0], 255);
  EXPECT_EQ(d.pixels[1], 0);
  EXPECT_EQ(d.pixels[2], 40);
}

TEST_F(DecodeTest, GreyAndColourJpegDecodeToGrey) {
  ASSERT_TRUE(testimages::writeSolidGreyJpeg(file("g.jpg"), 40, 24, 128));
  const Decoded grey = decode(tamsel_decode_jpeg_grey, file("g.jpg"));
  ASSERT_EQ(grey.ok, 1);
  EXPECT_EQ(grey.width, 40);
  EXPECT_EQ(grey.height, 24);
  EXPECT_EQ(grey.bits, 8);
  for (unsigned char p : grey.pixels) ASSERT_NEAR(p, 128, 2);

  std::vector<unsigned char> rgb(16 * 16 * 3, 0);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = 255;  // pure green
  ASSERT_TRUE(testimages::writeJpeg(file("c.jpg"), 16, 16, 3, rgb.data()));
  const Decoded colour = decode(tamsel_decode_jpeg_grey, file("c.jpg"));
  ASSERT_EQ(colour.ok, 1);
  // libjpeg's luminance of green: 0.587 x 255.
  for (unsigned char p : colour.pixels) ASSERT_NEAR(p, 150, 4);
}

TEST_F(DecodeTest, SidesUpToTheLimitAreAccepted) {
  ASSERT_TRUE(testimages::writeSolidGreyPng(file("wide.png"), TAMSEL_MAX_IMAGE_SIDE, 1, 9));
  ASSERT_TRUE(testimages::writeSolidGreyPng(file("wider.png"), TAMSEL_MAX_IMAGE_SIDE + 1, 1, 9));
  ASSERT_TRUE(testimages::writeSolidGreyPng(file("taller.png"), 1, TAMSEL_MAX_IMAGE_SIDE + 1, 9));
  ASSERT_TRUE(testimages::writeSolidGreyJpeg(file("wider.jpg"), TAMSEL_MAX_IMAGE_SIDE + 1, 1, 9));
  EXPECT_EQ(decode(tamsel_decode_png_grey, file("wide.png")).ok, 1);
  EXPECT_EQ(decode(tamsel_decode_png_grey, file("wider.png")).ok, 0);
  EXPECT_EQ(decode(tamsel_decode_png_grey, file("taller.png")).ok, 0);
  EXPECT_EQ(decode(tamsel_decode_jpeg_grey, file("wider.jpg")).ok, 0);
}

TEST_F(DecodeTest, BrokenAndForeignFilesFailQuietly) {
  ASSERT_TRUE(testimages::writeSolidGreyPng(file("ok.png"), 64, 64, 77));
  std::vector<unsigned char> noise(64 * 64);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>((i * 7919) >> 3);
  ASSERT_TRUE(testimages::writeJpeg(file("ok.jpg"), 64, 64, 1, noise.data()));
  const std::string png = testimages::readBytes(file("ok.png"));
  const std::string jpeg = testimages::readBytes(file("ok.jpg"));
  ASSERT_TRUE(testimages::writeBytes(file("short.png"), png.substr(0, png.size() - 20)));
  ASSERT_TRUE(testimages::writeBytes(file("short.jpg"), jpeg.substr(0, jpeg.size() / 2)));
  ASSERT_TRUE(testimages::writeBytes(file("header.jpg"), jpeg.substr(0, 20)));
  ASSERT_TRUE(testimages::writeBytes(file("empty"), ""));
  ASSERT_TRUE(testimages::writeBytes(file("text.txt"), "{\"entry\": \"a\"}\n"));
  ASSERT_EQ(mkdir(file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(file("fifo").c_str(), 0644), 0);

  struct Case {
    const char* name;
    Decoder decoder;
  };
  const Case cases[] = {
      {"short.png", tamsel_decode_png_grey}, {"short.jpg", tamsel_decode_jpeg_grey},
      {"header.jpg", tamsel_decode_jpeg_grey}, {"empty", tamsel_decode_png_grey},
      {"empty", tamsel_decode_jpeg_grey},    {"text.txt", tamsel_decode_png_grey},
      {"text.txt", tamsel_decode_jpeg_grey}, {"ok.jpg", tamsel_decode_png_grey},
      {"ok.png", tamsel_decode_jpeg_grey},   {"folder", tamsel_decode_png_grey},
      {"folder", tamsel_decode_jpeg_grey},   {"fifo", tamsel_decode_png_grey},
      {"fifo", tamsel_decode_jpeg_grey},     {"missing.png", tamsel_decode_png_grey},
      {"missing.jpg", tamsel_decode_jpeg_grey},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.decoder, file(c.name));
    EXPECT_EQ(d.ok, 0) << c.name;
    EXPECT_EQ(d.width, -1) << c.name;
    EXPECT_EQ(d.height, -1) << c.name;
    EXPECT_EQ(d.bits, -1) << c.name;
  }
}

TEST_F(DecodeTest, RefusesNonZeroFlagsAndNullArguments) {
  ASSERT_TRUE(testimages::writeSolidGreyPng(file("ok.png"), 4, 4, 1));
  unsigned char* pixels = nullptr;
  int width = 0, height = 0, bits = 0;
  EXPECT_EQ(tamsel_decode_png_grey(file("ok.png").c_str(), 1, &pixels, &width, &height, &bits), 0);
  EXPECT_EQ(tamsel_decode_png_grey(nullptr, 0, &pixels, &width, &height, &bits), 0);
  EXPECT_EQ(tamsel_decode_jpeg_grey(file("ok.png").c_str(), 0, nullptr, &width, &height, &bits), 0);
  EXPECT_EQ(pixels, nullptr);
}

}  // namespace
