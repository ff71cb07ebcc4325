#pragma once

#include <vector>

namespace glassdeck {

// What the frame requests remember between calls: a copy of the last frame
// a frame request obtained and the "wren" flag of the frame requests. Not
// thread-safe; the server's main loop is its only user.
struct FrameMemory {
  std::vector<unsigned char> pixels;  // width x height bytes while `held`
  int width = 0;
  int height = 0;
  bool held = false;
  bool wren = false;
};

enum class FrameAnswer { Same, Full };

// Decides whether a frame request gets "same" or a full frame, and updates
// the wren flag: "same" only for a base64 request whose frame has the held
// frame's size and bytes, unless "wren" is asked now but was not asked by
// the request before. `frame` holds width x height bytes; width and height
// are positive. A full answer must be followed by rememberFrame (served) or
// forgetFrame (not served).
FrameAnswer compareWithPrevious(FrameMemory& memory, const unsigned char* frame, int width, int height, bool base64,
                                bool wren);

// After a frame was served, plain or base64: keeps a copy of it for the next
// comparison. The control page's first picture is a plain request, so a
// base64 request after it may rightly get "same".
void rememberFrame(FrameMemory& memory, const unsigned char* frame, int width, int height);

// Drops the copy (no frame was served), so the next request gets a full
// frame. The wren flag is unchanged.
void forgetFrame(FrameMemory& memory);

}  // namespace glassdeck
