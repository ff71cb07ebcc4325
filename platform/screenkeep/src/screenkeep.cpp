#include "screenkeep/screenkeep.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex captureLock;
Display* display = nullptr;
bool connectionLost = false;
bool protocolError = false;

int noteProtocolError(Display*, XErrorEvent*) {
  protocolError = true;
  return 0;
}

// Xlib's defaults end the process when a connection breaks. For our own
// connection both handlers return instead, which leaves the display marked
// dead: the capture returns null and the next one connects again. The
// I/O error handler is process-wide, so a break of any other connection
// goes on to the handler that was there before.
XIOErrorHandler previousIoHandler = nullptr;

int noteBrokenConnection(Display* broken) {
  if (broken == display) {
    connectionLost = true;
    return 0;
  }
  return previousIoHandler ? previousIoHandler(broken) : 0;
}

void keepRunning(Display*, void*) { connectionLost = true; }

bool connect() {
  if (display && connectionLost) {
    XCloseDisplay(display);
    display = nullptr;
  }
  if (display) return true;
  connectionLost = false;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSetIOErrorExitHandler(display, keepRunning, nullptr);
  static std::once_flag installIoHandler;
  std::call_once(installIoHandler, [] { previousIoHandler = XSetIOErrorHandler(noteBrokenConnection); });
  return true;
}

// One colour channel of `pixel` scaled to 0..255, for any mask layout.
struct Channel {
  unsigned shift = 0;
  unsigned bits = 0;

  explicit Channel(unsigned long mask) {
    if (!mask) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++bits;
    }
  }

  unsigned value(unsigned long pixel) const {
    if (!bits) return 0;
    const unsigned long max = (1ul << bits) - 1;
    return static_cast<unsigned>((((pixel >> shift) & max) * 255 + max / 2) / max);
  }
};

unsigned char greyOf(unsigned r, unsigned g, unsigned b) {
  return static_cast<unsigned char>((299 * r + 587 * g + 114 * b) / 1000);
}

unsigned char* toGrey(XImage* image, int width, int height) {
  auto* grey = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height));
  if (!grey) return nullptr;
  const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  const bool direct32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
  for (int y = 0; y < height; ++y) {
    unsigned char* out = grey + static_cast<size_t>(y) * width;
    if (direct32) {
      // The usual 24-bit TrueColor screen, read without a call per pixel.
      const auto* row = reinterpret_cast<const unsigned char*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
      for (int x = 0; x < width; ++x) out[x] = greyOf(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    } else {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        out[x] = greyOf(red.value(pixel), green.value(pixel), blue.value(pixel));
      }
    }
  }
  return grey;
}

}  // namespace

extern "C" unsigned char* getScreenInfo(int* width, int* height, int* third) {
  std::lock_guard<std::mutex> guard(captureLock);
  if (!connect()) return nullptr;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  protocolError = false;
  XErrorHandler previous = XSetErrorHandler(noteProtocolError);
  XImage* image = nullptr;
  if (XGetWindowAttributes(display, root, &attributes) && !connectionLost) {
    image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  XSetErrorHandler(previous);
  unsigned char* grey = nullptr;
  if (image && !protocolError && !connectionLost) {
    grey = toGrey(image, attributes.width, attributes.height);
  }
  if (image) XDestroyImage(image);
  if (!grey) return nullptr;
  if (width) *width = attributes.width;
  if (height) *height = attributes.height;
  if (third) *third = 8;
  return grey;
}
