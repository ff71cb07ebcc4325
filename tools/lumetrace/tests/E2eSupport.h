#pragma once

// What the end-to-end tests share: the observer as a child process, a small
// X client that draws and clicks, the device root's frame buffer, and plain
// HTTP against the report.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumetrace_e2e {

// Polls `done` every 20 ms until it holds or `seconds` pass.
bool waitUntil(const std::function<bool()>& done, double seconds = 20);

std::string readFile(const std::string& path);

// A temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The observer binary with its standard output and error in files.
class Observer {
 public:
  struct Setup {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // "NAME=value", added to this process's own
    bool frameBufferShim = false;          // preload the frame-buffer shim
    bool fakeKernelLog = false;            // preload the kernel-log stand-in
  };
  explicit Observer(const Setup& setup);
  ~Observer();  // kills the process when it still runs

  pid_t pid() const { return pid_; }
  std::string output() const;
  std::string errors() const;
  // Waits until the standard output holds `text`; false after the deadline,
  // or at once when the observer has ended without writing it.
  bool waitForOutput(const std::string& text, double seconds = 20) const;
  // Waits for the process to end; its exit status, or -1 on a signal or
  // after the deadline.
  int waitForExit(double seconds = 30);
  bool running();
  void signal(int number);

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
};

// A setup without the aggregate's missing-initializer noise.
Observer::Setup setup(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                      bool frameBufferShim = false, bool fakeKernelLog = false);

// Starts the observer with "-p <port>" added to `setup` on a port it could
// listen on, trying other ports when the one picked was taken meanwhile.
// Returns the port, or 0 when it could not be started.
int startWithReport(Observer::Setup setup, std::unique_ptr<Observer>* observer);

// GET http://127.0.0.1:<port><path>; the status code (0 when the request
// failed) and the body.
int httpGet(int port, const std::string& path, std::string* body);

// A window of our own on the shared display, and the pointer through XTest.
class XClient {
 public:
  XClient(int x, int y, int width, int height);
  ~XClient();
  bool ok() const { return display_ != nullptr; }
  // Fills the window with a new grey and waits until the server did it.
  void draw();
  void click(int x, int y, int button = 1);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
  int width_, height_;
  int shade_ = 0;
};

// A grey test pattern: byte (x, y) = (x / 8 + 3 * (y / 8)) & 0xff.
std::vector<unsigned char> testPattern(int width, int height);

// Writes the device root's "/dev/fb0" (rows of xresVirtual bytes) and its
// geometry file for the shim.
void writeFrameBuffer(const std::vector<unsigned char>& pixels, int xres, int yres, int xresVirtual);
void removeFrameBuffer();

std::string devicePath(const std::string& path);

}  // namespace lumetrace_e2e
