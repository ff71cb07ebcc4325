#include "FrameMemory.h"

#include <cstddef>
#include <cstring>

namespace glassdeck {

FrameAnswer compareWithPrevious(FrameMemory& memory, const unsigned char* frame, int width, int height, bool base64,
                                bool wren) {
  // Width and height are compared, not only their product: a rotated screen
  // of the same bytes is a different picture for the browser.
  const bool sameSize = memory.held && memory.width == width && memory.height == height;
  if (!sameSize) {
    forgetFrame(memory);
    return FrameAnswer::Full;
  }
  if (!base64) return FrameAnswer::Full;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool sameBytes = std::memcmp(memory.pixels.data(), frame, size) == 0;
  // A browser that just switched the overlay on needs the tree, which only a
  // full answer carries.
  const bool wrenJustAsked = wren && !memory.wren;
  memory.wren = wren;
  return sameBytes && !wrenJustAsked ? FrameAnswer::Same : FrameAnswer::Full;
}

void rememberFrame(FrameMemory& memory, const unsigned char* frame, int width, int height) {
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  memory.pixels.assign(frame, frame + size);
  memory.width = width;
  memory.height = height;
  memory.held = true;
}

void forgetFrame(FrameMemory& memory) {
  memory.held = false;
  memory.width = 0;
  memory.height = 0;
}

}  // namespace glassdeck
