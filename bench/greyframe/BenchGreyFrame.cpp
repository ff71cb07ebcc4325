// Per frame: the fast capture of a device-sized frame through the linked
// frame-buffer shim plus encodeGreyPng with the fast flag, beside libpng's
// simplified writer encoding the same picture in the same run.
#include "devicepath/DevicePath.h"
#include "fbshim/fbshim.h"
#include "toolcommon/GreyCapture.h"
#include "toolcommon/GreyPng.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1072;
constexpr int kHeight = 1448;
constexpr int kRounds = 15;
constexpr int kPerRound = 4;

using Clock = std::chrono::steady_clock;

// White page, margins, lines of dark word-shaped strokes with grey
// anti-aliased edges: what a reading screen looks like.
std::vector<unsigned char> screenLike() {
  std::vector<unsigned char> px(static_cast<size_t>(kWidth) * kHeight, 255);
  std::mt19937 random(7);
  for (int line = 0; line * 38 + 120 < kHeight - 80; ++line) {
    const int top = line * 38 + 120;
    int x = 80;
    while (x < kWidth - 120) {
      const int word = 20 + static_cast<int>(random() % 90);
      for (int c = x; c < x + word && c < kWidth - 80; ++c) {
        if (random() % 4 == 0) continue;
        const int ascent = 6 + static_cast<int>(random() % 16);
        for (int y = top + 22 - ascent; y < top + 22; ++y) {
          px[static_cast<size_t>(y) * kWidth + c] = static_cast<unsigned char>(random() % 3 == 0 ? 128 : 30);
        }
      }
      x += word + 12;
    }
  }
  return px;
}

bool writeFrameBuffer(const std::vector<unsigned char>& px) {
  const std::string root = devicepath::root();
  mkdir(root.c_str(), 0755);
  mkdir((root + "/dev").c_str(), 0755);
  const std::string fb = devicepath::path("/dev/fb0");
  std::ofstream out(fb, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
  std::ofstream(fb + FBSHIM_GEOMETRY_SUFFIX) << kWidth << " " << kHeight << " " << kWidth << " 8\n";
  return static_cast<bool>(out);
}

size_t lastSize = 0;

bool captureAndEncode(const std::vector<unsigned char>&) {
  int width = 0, height = 0;
  unsigned char* frame = captureGreyFrameFast(&width, &height);
  if (!frame) return false;
  unsigned char* png = nullptr;
  size_t length = 0;
  const int ok = encodeGreyPng(frame, width, height, width, &png, &length, 1);
  free(frame);
  free(png);
  lastSize = length;
  return ok == 1;
}

bool simplified(const std::vector<unsigned char>& px, bool fast) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_GRAY;
  image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
  png_alloc_size_t size = px.size();
  std::vector<unsigned char> out(size);
  const bool ok = png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), kWidth, nullptr) != 0;
  lastSize = size;
  return ok;
}

struct Method {
  const char* name;
  std::function<bool(const std::vector<unsigned char>&)> run;
  std::vector<double> millis;
  size_t bytes = 0;
};

}  // namespace

int main() {
  const std::vector<unsigned char> px = screenLike();
  if (!writeFrameBuffer(px)) {
    fprintf(stderr, "bench_greyframe: cannot write the frame buffer under %s\n", devicepath::root());
    return 1;
  }
  Method methods[] = {
      {"capture+encodeGreyPng", captureAndEncode, {}},
      {"simplified, fast flag", [](const std::vector<unsigned char>& p) { return simplified(p, true); }, {}},
      {"simplified, default", [](const std::vector<unsigned char>& p) { return simplified(p, false); }, {}},
  };
  // Rounds interleave the methods so that a busy machine slows all alike.
  for (int round = 0; round < kRounds; ++round) {
    for (Method& m : methods) {
      const auto start = Clock::now();
      for (int i = 0; i < kPerRound; ++i) {
        if (!m.run(px)) {
          fprintf(stderr, "bench_greyframe: %s failed\n", m.name);
          return 1;
        }
      }
      m.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kPerRound);
      m.bytes = lastSize;
    }
  }
  printf("%d x %d grey frame, screen-like, per frame (median of %d rounds)\n", kWidth, kHeight, kRounds);
  printf("%-24s %10s %10s\n", "", "ms", "PNG bytes");
  for (Method& m : methods) {
    std::sort(m.millis.begin(), m.millis.end());
    printf("%-24s %10.2f %10zu\n", m.name, m.millis[m.millis.size() / 2], m.bytes);
  }
  const double ratio = methods[0].millis[kRounds / 2] / methods[1].millis[kRounds / 2];
  printf("ratio capture+encode / simplified fast: %.2f (goal <= 1.50)\n", ratio);
  return 0;
}
