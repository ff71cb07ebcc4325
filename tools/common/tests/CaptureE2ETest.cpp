// Both captures against the device root's frame buffer, played by a regular
// file and the frame-buffer shim linked into this program.
#include "devicepath/DevicePath.h"
#include "fbshim/fbshim.h"
#include "toolcommon/GreyCapture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kDev = devicepath::path("/dev");
const std::string kFb0 = devicepath::path("/dev/fb0");
const std::string kFbDir = devicepath::path("/dev/fb");
const std::string kFbAlt = devicepath::path("/dev/fb/0");

struct Geometry {
  uint64_t xres, yres, xresVirtual, bitsPerPixel;
  uint64_t pitch() const { return xresVirtual * bitsPerPixel / 8; }
};

void removeFrameBuffers() {
  for (const std::string& p : {kFb0, kFb0 + FBSHIM_GEOMETRY_SUFFIX, kFbAlt, kFbAlt + FBSHIM_GEOMETRY_SUFFIX}) unlink(p.c_str());
  rmdir(kFbDir.c_str());
  rmdir(kFb0.c_str());
}

// Writes a fresh frame buffer file (a new inode, as a replaced device would
// be) at full length: byte i of row y is (7 y + i) mod 251.
void writeFrameBuffer(const std::string& path, const Geometry& g, bool withGeometry = true) {
  unlink(path.c_str());
  std::ofstream out(path, std::ios::binary);
  for (uint64_t y = 0; y < g.yres; ++y) {
    for (uint64_t i = 0; i < g.pitch(); ++i) out.put(static_cast<char>((7 * y + i) % 251));
  }
  out.close();
  ASSERT_TRUE(out) << path;
  if (withGeometry) {
    std::ofstream(path + FBSHIM_GEOMETRY_SUFFIX) << g.xres << " " << g.yres << " " << g.xresVirtual << " "
                                                 << g.bitsPerPixel << "\n";
  }
}

using Capture = unsigned char* (*)(int*, int*);

struct Result {
  unsigned char* frame = nullptr;
  int width = -1;
  int height = -1;
  std::string output;
  ~Result() { free(frame); }
};

void capture(Capture function, Result* r) {
  testing::internal::CaptureStdout();
  r->frame = function(&r->width, &r->height);
  fflush(stdout);
  r->output = testing::internal::GetCapturedStdout();
}

void expectFrameMatches(const Result& r, const Geometry& g) {
  ASSERT_NE(r.frame, nullptr) << r.output;
  ASSERT_EQ(r.width, static_cast<int>(g.xres));
  ASSERT_EQ(r.height, static_cast<int>(g.yres));
  for (uint64_t y = 0; y < g.yres; ++y)
    for (uint64_t x = 0; x < g.xres; ++x)
      ASSERT_EQ(r.frame[y * g.xres + x], (7 * y + x) % 251) << "pixel " << x << "," << y;
}

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    mkdir(devicepath::root(), 0755);
    mkdir(kDev.c_str(), 0755);
    removeFrameBuffers();
  }
  void TearDown() override { removeFrameBuffers(); }
};

TEST_F(CaptureTest, GeometryTable) {
  struct Case {
    const char* name;
    Geometry geometry;
    bool frame;
    const char* fastMessage;  // what only the fast variant prints on refusal
  } cases[] = {
      {"equal rows", {8, 4, 8, 8}, true, ""},
      {"wider virtual rows", {6, 5, 10, 8}, true, ""},
      {"wide pixels", {4, 3, 4, 16}, true, ""},
      {"device-sized", {1072, 1448, 1088, 8}, true, ""},
      {"xres above xres_virtual", {10, 4, 8, 8}, false, "Error: x Resolution > x Virtual Resolution\n"},
      {"4 bits per pixel", {8, 4, 8, 4}, false, "Error: x Resolution > x Virtual Resolution\n"},
      {"zero height", {8, 0, 8, 8}, false, "Error: x Resolution > x Virtual Resolution\n"},
      {"zero bits per pixel", {8, 4, 8, 0}, false, "Error: x Resolution > x Virtual Resolution\n"},
      {"overflowing size", {8, 4000000000u, 4000000000u, 4000000000u}, false,
       "Error: x Resolution > x Virtual Resolution\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The overflowing case cannot be written at full length; its file only
    // needs to exist.
    const bool small = c.geometry.pitch() * c.geometry.yres < (64u << 20);
    writeFrameBuffer(kFb0, small ? c.geometry : Geometry{1, 1, 1, 8});
    std::ofstream(kFb0 + FBSHIM_GEOMETRY_SUFFIX)
        << c.geometry.xres << " " << c.geometry.yres << " " << c.geometry.xresVirtual << " " << c.geometry.bitsPerPixel;
    for (Capture function : {&captureGreyFrame, &captureGreyFrameFast}) {
      const bool fast = function == &captureGreyFrameFast;
      SCOPED_TRACE(fast ? "fast" : "plain");
      Result r;
      capture(function, &r);
      if (c.frame) {
        expectFrameMatches(r, c.geometry);
        EXPECT_EQ(r.output, "");
      } else {
        EXPECT_EQ(r.frame, nullptr);
        EXPECT_EQ(r.width, -1);
        EXPECT_EQ(r.output, fast ? c.fastMessage : "");
      }
    }
  }
}

TEST_F(CaptureTest, FallsBackToFbSlashZero) {
  const Geometry g{5, 3, 7, 8};
  mkdir(kFbDir.c_str(), 0755);
  writeFrameBuffer(kFbAlt, g);
  for (Capture function : {&captureGreyFrame, &captureGreyFrameFast}) {
    Result r;
    capture(function, &r);
    expectFrameMatches(r, g);
  }
}

TEST_F(CaptureTest, OpenAndQueryFailuresPrintTheirLines) {
  const std::string noDevice = "Error: directFBOpenFailed: frame buffer could not be opened\n";
  for (Capture function : {&captureGreyFrame, &captureGreyFrameFast}) {
    Result missing;
    capture(function, &missing);
    EXPECT_EQ(missing.frame, nullptr);
    EXPECT_EQ(missing.output, noDevice);
  }

  mkdir(kFb0.c_str(), 0755);  // a folder cannot be opened read-write
  for (Capture function : {&captureGreyFrame, &captureGreyFrameFast}) {
    Result folder;
    capture(function, &folder);
    EXPECT_EQ(folder.frame, nullptr);
    EXPECT_EQ(folder.output, "Error: directFBOpenFailed errno=21\n" + noDevice);
  }
  rmdir(kFb0.c_str());

  writeFrameBuffer(kFb0, Geometry{4, 4, 4, 8}, /*withGeometry=*/false);
  for (Capture function : {&captureGreyFrame, &captureGreyFrameFast}) {
    Result noInfo;
    capture(function, &noInfo);
    EXPECT_EQ(noInfo.frame, nullptr);
    EXPECT_EQ(noInfo.output, "Error: ioctlFailed: Can't retrieve frame buffer screen info\n");
  }
}

int countEntries(const char* folder) {
  DIR* dir = opendir(folder);
  int n = 0;
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

int countMappingsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line)) n += line.find(path) != std::string::npos;
  return n;
}

TEST_F(CaptureTest, FastCaptureHoldsOneDeviceAcrossManyFrames) {
  const Geometry g{64, 32, 80, 8};
  writeFrameBuffer(kFb0, g);
  Result first;
  capture(&captureGreyFrameFast, &first);
  expectFrameMatches(first, g);
  const int descriptors = countEntries("/proc/self/fd");
  // The allocator maps memory of its own as frames come and go, so only
  // mappings of the device folder are counted.
  EXPECT_EQ(countMappingsOf(kDev), 1);

  for (int i = 0; i < 200; ++i) {
    int width = 0, height = 0;
    free(captureGreyFrameFast(&width, &height));
  }
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
  EXPECT_EQ(countMappingsOf(kDev), 1);

  // The mapping is shared: what the device shows now is what the next
  // snapshot holds.
  const int fd = open(kFb0.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "\xAB", 1, 0), 1);
  close(fd);
  Result updated;
  capture(&captureGreyFrameFast, &updated);
  ASSERT_NE(updated.frame, nullptr);
  EXPECT_EQ(updated.frame[0], 0xAB);

  // A new device geometry: the old mapping and descriptor go first.
  const Geometry bigger{100, 40, 100, 8};
  writeFrameBuffer(kFb0, bigger);
  Result again;
  capture(&captureGreyFrameFast, &again);
  expectFrameMatches(again, bigger);
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
  EXPECT_EQ(countMappingsOf(kDev), 1);
}

}  // namespace
