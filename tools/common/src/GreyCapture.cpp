#include "toolcommon/GreyCapture.h"

#include "devicepath/DevicePath.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

int openFrameBuffer() {
  int fd = open(devicepath::path("/dev/fb0").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = open(devicepath::path("/dev/fb/0").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) printf("Error: directFBOpenFailed errno=%d\n", errno);
  if (fd < 0) printf("Error: directFBOpenFailed: frame buffer could not be opened\n");
  return fd;
}

// What the device reports, with every size derived in 64 bits: a frame is
// only read when its rows fit the mapping.
struct Geometry {
  uint32_t xres = 0;
  uint32_t yres = 0;
  uint32_t xresVirtual = 0;
  uint32_t bitsPerPixel = 0;
  uint64_t pitch = 0;
  uint64_t mapLength = 0;

  bool sameAs(const Geometry& other) const {
    return xres == other.xres && yres == other.yres && xresVirtual == other.xresVirtual &&
           bitsPerPixel == other.bitsPerPixel;
  }
};

bool queryGeometry(int fd, Geometry* geometry) {
  fb_var_screeninfo info{};
  if (ioctl(fd, FBIOGET_VSCREENINFO, &info) != 0) return false;
  geometry->xres = info.xres;
  geometry->yres = info.yres;
  geometry->xresVirtual = info.xres_virtual;
  geometry->bitsPerPixel = info.bits_per_pixel;
  uint64_t bits = 0;
  uint64_t total = 0;
  // A product that does not fit leaves mapLength 0, which is refused below.
  if (!__builtin_mul_overflow(static_cast<uint64_t>(info.xres_virtual), info.bits_per_pixel, &bits) &&
      !__builtin_mul_overflow(bits, static_cast<uint64_t>(info.yres), &total)) {
    geometry->pitch = bits / 8;
    geometry->mapLength = total / 8;
  }
  return true;
}

// Sizes that cannot be mapped or copied at all: nothing, a product that
// overflows, a frame larger than the address space.
bool mappable(const Geometry& g) {
  return g.xres != 0 && g.yres != 0 && g.mapLength != 0 && g.mapLength <= SIZE_MAX &&
         static_cast<uint64_t>(g.xres) * g.yres <= SIZE_MAX;
}

// Rows of xres bytes must lie inside rows of `pitch` bytes, or the copy
// would read past the mapping.
bool rowsFit(const Geometry& g) { return g.xres <= g.xresVirtual && g.pitch >= g.xres; }

void* mapFrameBuffer(int fd, const Geometry& g) {
  void* map = mmap(nullptr, static_cast<size_t>(g.mapLength), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd, 0);
  if (map == MAP_FAILED) {
    printf("Error: mmap() Failed\n");
    return nullptr;
  }
  return map;
}

unsigned char* copyFrame(const void* map, const Geometry& g, int* width, int* height) {
  auto* frame = static_cast<unsigned char*>(malloc(static_cast<size_t>(g.xres) * g.yres));
  if (!frame) {
    printf("Error: malloc() Failed\n");
    return nullptr;
  }
  copyGreyRows(frame, static_cast<const unsigned char*>(map), g.xres, g.yres, static_cast<size_t>(g.pitch));
  *width = static_cast<int>(g.xres);
  *height = static_cast<int>(g.yres);
  return frame;
}

// The fast capture's device: kept open and mapped between snapshots so that
// a burst of events does not pay for open, mmap and munmap each time.
struct HeldFrameBuffer {
  std::mutex lock;
  int fd = -1;
  void* map = nullptr;
  Geometry geometry;

  void release() {
    if (map) munmap(map, static_cast<size_t>(geometry.mapLength));
    if (fd >= 0) close(fd);
    map = nullptr;
    fd = -1;
    geometry = Geometry();
  }

  ~HeldFrameBuffer() { release(); }
};

HeldFrameBuffer& heldFrameBuffer() {
  static HeldFrameBuffer held;
  return held;
}

}  // namespace

void copyGreyRows(unsigned char* destination, const unsigned char* source, size_t width, size_t height,
                  size_t sourcePitch) {
  for (size_t y = 0; y < height; ++y) memcpy(destination + y * width, source + y * sourcePitch, width);
}

unsigned char* captureGreyFrame(int* width, int* height) {
  const int fd = openFrameBuffer();
  if (fd < 0) return nullptr;
  Geometry g;
  if (!queryGeometry(fd, &g)) {
    printf("Error: ioctlFailed: Can't retrieve frame buffer screen info\n");
    close(fd);
    return nullptr;
  }
  if (!mappable(g)) {
    close(fd);
    return nullptr;
  }
  void* map = mapFrameBuffer(fd, g);
  if (!map) {
    close(fd);
    return nullptr;
  }
  unsigned char* frame = rowsFit(g) ? copyFrame(map, g, width, height) : nullptr;
  munmap(map, static_cast<size_t>(g.mapLength));
  close(fd);
  return frame;
}

unsigned char* captureGreyFrameFast(int* width, int* height) {
  HeldFrameBuffer& held = heldFrameBuffer();
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.map) {
    Geometry now;
    if (queryGeometry(held.fd, &now) && now.sameAs(held.geometry)) {
      return copyFrame(held.map, held.geometry, width, height);
    }
    held.release();
  }

  const int fd = openFrameBuffer();
  if (fd < 0) return nullptr;
  Geometry g;
  if (!queryGeometry(fd, &g)) {
    printf("Error: ioctlFailed: Can't retrieve frame buffer screen info\n");
    close(fd);
    return nullptr;
  }
  if (!mappable(g)) {
    printf("Error: x Resolution > x Virtual Resolution\n");
    close(fd);
    return nullptr;
  }
  void* map = mapFrameBuffer(fd, g);
  if (!map) {
    close(fd);
    return nullptr;
  }
  if (!rowsFit(g)) {
    printf("Error: x Resolution > x Virtual Resolution\n");
    munmap(map, static_cast<size_t>(g.mapLength));
    close(fd);
    return nullptr;
  }
  unsigned char* frame = copyFrame(map, g, width, height);
  if (!frame) {
    munmap(map, static_cast<size_t>(g.mapLength));
    close(fd);
    return nullptr;
  }
  held.fd = fd;
  held.map = map;
  held.geometry = g;
  return frame;
}
