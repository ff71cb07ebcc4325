#include "toolcommon/GreyCapture.h"
#include "toolcommon/GreyImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct OwnedImage {
  GreyImage image;
  explicit OwnedImage(GreyImage i) : image(i) {}
  ~OwnedImage() { free(image.pixels); }
  int at(int x, int y) const { return image.pixels[static_cast<size_t>(y) * image.stride + x]; }
};

GreyImage view(std::vector<unsigned char>& bytes, int width, int height, int stride) {
  return GreyImage{bytes.data(), width, height, stride};
}

// The plain reading of a box filter: the truncated average of the pixels of
// each block that exist.
int referenceBlock(const GreyImage& source, int factor, int bx, int by) {
  int sum = 0;
  int count = 0;
  for (int y = by * factor; y < (by + 1) * factor && y < source.height; ++y) {
    for (int x = bx * factor; x < (bx + 1) * factor && x < source.width; ++x) {
      sum += source.pixels[static_cast<size_t>(y) * source.stride + x];
      ++count;
    }
  }
  return sum / count;
}

TEST(DownscaleTest, ByTwoDropsOddLastColumnAndRow) {
  // 5 x 3: the fifth column and the third row have no partner.
  std::vector<unsigned char> px = {10, 20, 30,  40,  50,  //
                                   60, 70, 80,  90,  100, //
                                   255, 255, 255, 255, 255};
  OwnedImage out(downscaleGrey2(view(px, 5, 3, 5)));
  ASSERT_NE(out.image.pixels, nullptr);
  EXPECT_EQ(out.image.width, 2);
  EXPECT_EQ(out.image.height, 1);
  EXPECT_EQ(out.image.stride, 2);
  EXPECT_EQ(out.at(0, 0), (10 + 20 + 60 + 70) >> 2);
  EXPECT_EQ(out.at(1, 0), (30 + 40 + 80 + 90) >> 2);
}

TEST(DownscaleTest, ByFourAveragesPartialEdgeBlocks) {
  // 6 x 5 with pixel (x, y) = 10 y + x; every average below is x.5, so a
  // rounding instead of truncation shows.
  std::vector<unsigned char> px(6 * 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) px[y * 6 + x] = static_cast<unsigned char>(10 * y + x);
  OwnedImage out(downscaleGrey4(view(px, 6, 5, 6)));
  ASSERT_NE(out.image.pixels, nullptr);
  EXPECT_EQ(out.image.width, 2);
  EXPECT_EQ(out.image.height, 2);
  EXPECT_EQ(out.image.stride, 4);
  EXPECT_EQ(out.at(0, 0), 16);  // 264 / 16
  EXPECT_EQ(out.at(1, 0), 19);  // right column: 2 pixels x 4 rows, 156 / 8
  EXPECT_EQ(out.at(0, 1), 41);  // bottom row: 4 pixels x 1 row, 166 / 4
  EXPECT_EQ(out.at(1, 1), 44);  // corner: 2 pixels, 89 / 2
  EXPECT_EQ(out.at(2, 0), 0);   // stride padding is zeroed
  EXPECT_EQ(out.at(3, 1), 0);
}

TEST(DownscaleTest, RandomSizesMatchPlainReduction) {
  std::mt19937 random(4711);
  for (int round = 0; round < 300; ++round) {
    const int width = 1 + static_cast<int>(random() % 70);
    const int height = 1 + static_cast<int>(random() % 40);
    const int stride = width + static_cast<int>(random() % 9);
    std::vector<unsigned char> px(static_cast<size_t>(stride) * height);
    for (auto& p : px) p = static_cast<unsigned char>(random());
    const GreyImage source = view(px, width, height, stride);
    SCOPED_TRACE(testing::Message() << width << "x" << height << " stride " << stride);

    OwnedImage two(downscaleGrey2(source));
    if (width < 2 || height < 2) {
      EXPECT_EQ(two.image.pixels, nullptr);
    } else {
      ASSERT_NE(two.image.pixels, nullptr);
      ASSERT_EQ(two.image.width, width / 2);
      ASSERT_EQ(two.image.height, height / 2);
      ASSERT_EQ(two.image.stride, width / 2);
      for (int y = 0; y < two.image.height; ++y)
        for (int x = 0; x < two.image.width; ++x) ASSERT_EQ(two.at(x, y), referenceBlock(source, 2, x, y));
    }

    OwnedImage four(downscaleGrey4(source));
    ASSERT_NE(four.image.pixels, nullptr);
    ASSERT_EQ(four.image.width, (width + 3) / 4);
    ASSERT_EQ(four.image.height, (height + 3) / 4);
    ASSERT_EQ(four.image.stride % 4, 0);
    ASSERT_LT(four.image.stride - four.image.width, 4);
    for (int y = 0; y < four.image.height; ++y)
      for (int x = 0; x < four.image.width; ++x) ASSERT_EQ(four.at(x, y), referenceBlock(source, 4, x, y));
  }
}

TEST(DownscaleTest, ReductionChoice) {
  struct Case {
    int width, height;
    bool scaling;
    int factor;
  } cases[] = {
      {1072, 1448, false, 1}, {999, 999, true, 2}, {1000, 10, true, 4}, {10, 1000, true, 4},
      {1072, 1448, true, 4},  {600, 800, true, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseGreyReduction(c.width, c.height, c.scaling), c.factor) << c.width << "x" << c.height;
  }
}

TEST(CopyGreyRowsTest, TakesXresBytesOfEachWiderVirtualRow) {
  // Three rows of a frame buffer whose lines are 7 bytes, 4 of them shown.
  const std::vector<unsigned char> source = {1, 2, 3, 4, 90, 91, 92,  //
                                             5, 6, 7, 8, 93, 94, 95,  //
                                             9, 10, 11, 12, 96, 97, 98};
  std::vector<unsigned char> destination(12, 0xee);
  copyGreyRows(destination.data(), source.data(), 4, 3, 7);
  EXPECT_EQ(destination, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

}  // namespace
