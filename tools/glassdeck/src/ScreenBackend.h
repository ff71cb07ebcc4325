#pragma once

namespace glassdeck {

enum class TapResult {
  Done,          // pressed and released at the point
  OutsideScreen, // the point lies beyond screen 0; nothing sent
  Unavailable,   // the X libraries or the display are missing; nothing sent
};

// What the "/screen" handler needs of the device: frames, the overlay's
// windows and widgets, taps and the two button commands. The program's
// backend loads the device's libraries on first use; tests and the fuzz
// target put in their own. Called on the server's main thread only.
class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;

  // Whether frames can be asked for (the frame library and its symbol).
  virtual bool frameSourceReady() = 0;
  // A malloc'ed 8-bit grey frame (stride = width) that the caller frees, or
  // null; width and height are whatever the library reported.
  virtual unsigned char* captureFrame(int* width, int* height) = 0;

  // Whether the introspection library and both its symbols are there.
  virtual bool wrenReady() = 0;
  // malloc'ed JSON texts that the caller frees, or null.
  virtual char* visibleWindows() = 0;
  virtual char* widgetsOf(const char* niceName) = 0;

  // A button-1 press and release at (x, y) of screen 0; x, y >= 0.
  virtual TapResult tap(int x, int y) = 0;

  // Runs one of the fixed button commands through the shell and returns its
  // exit status, or -1 when it could not be run or did not exit normally.
  virtual int runCommand(const char* command) = 0;
};

}  // namespace glassdeck
