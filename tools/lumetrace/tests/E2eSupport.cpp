#include "E2eSupport.h"

// Before Xlib, whose macros would rename what gtest declares.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "devicepath/DevicePath.h"
#include "fbshim/fbshim.h"

extern char** environ;

namespace lumetrace_e2e {

bool waitUntil(const std::function<bool()>& done, double seconds) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  for (;;) {
    if (done()) return true;
    if (g_get_monotonic_time() > deadline) return false;
    g_usleep(20000);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TempFolder::TempFolder() {
  std::string pattern = ::testing::TempDir() + "lumetrace-e2e.XXXXXX";
  path_ = mkdtemp(&pattern[0]);
}

TempFolder::~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }

Observer::Observer(const Setup& setup) {
  std::vector<std::string> argv{LUMETRACE_PROGRAM};
  argv.insert(argv.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<std::string> env;
  // Variables the setup gives replace this process's own.
  auto overridden = [&](const char* entry) {
    const char* equals = strchr(entry, '=');
    const std::string name(entry, equals ? static_cast<size_t>(equals - entry) : strlen(entry));
    if (name == "LD_PRELOAD" || name == "ASAN_OPTIONS") return true;
    for (const std::string& given : setup.environment)
      if (given.compare(0, name.size() + 1, name + "=") == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) env.push_back(*e);
  }
  std::string preload;
  if (setup.frameBufferShim) preload += std::string(FBSHIM_LIBRARY) + " ";
  if (setup.fakeKernelLog) preload += std::string(FAKEKLOG_LIBRARY) + " ";
  // A preloaded library would come before the sanitizer's runtime.
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  if (!preload.empty()) {
    env.push_back("LD_PRELOAD=" + preload);
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
  env.insert(env.end(), setup.environment.begin(), setup.environment.end());

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(&a[0]);
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const std::string out = folder_.path() + "/out";
  const std::string err = folder_.path() + "/err";

  pid_ = fork();
  if (pid_ == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

Observer::~Observer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Observer::output() const { return readFile(folder_.path() + "/out"); }
std::string Observer::errors() const { return readFile(folder_.path() + "/err"); }

bool Observer::waitForOutput(const std::string& text, double seconds) const {
  bool found = false;
  waitUntil(
      [&] {
        // Asked before the output is read: what it wrote before its end is
        // there. Left to be reaped by waitForExit.
        siginfo_t info{};
        const bool ended =
            pid_ <= 0 ||
            (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_);
        found = output().find(text) != std::string::npos;
        return found || ended;
      },
      seconds);
  return found;
}

int Observer::waitForExit(double seconds) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Observer::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

void Observer::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

namespace {

// A port nothing listens on at this moment; the caller retries when it is
// taken before use.
int unusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

Observer::Setup setup(std::vector<std::string> arguments, std::vector<std::string> environment, bool frameBufferShim,
                      bool fakeKernelLog) {
  Observer::Setup s;
  s.arguments = std::move(arguments);
  s.environment = std::move(environment);
  s.frameBufferShim = frameBufferShim;
  s.fakeKernelLog = fakeKernelLog;
  return s;
}

int startWithReport(Observer::Setup setup, std::unique_ptr<Observer>* observer) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = unusedPort();
    Observer::Setup withPort = setup;
    withPort.arguments.push_back("-p");
    withPort.arguments.push_back(std::to_string(port));
    auto started = std::make_unique<Observer>(withPort);
    std::string body;
    const bool serving = waitUntil([&] { return !started->running() || httpGet(port, "/", &body) == 200; });
    if (serving && started->running()) {
      *observer = std::move(started);
      return port;
    }
  }
  return 0;
}

int httpGet(int port, const std::string& path, std::string* body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return 0;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return 0;
  }
  std::string response;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) response.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t headerEnd = response.find("\r\n\r\n");
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 && response.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  if (headerEnd == std::string::npos) return 0;
  *body = response.substr(headerEnd + 4);
  return atoi(response.c_str() + 9);
}

XClient::XClient(int x, int y, int width, int height) : width_(width), height_(height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  display_ = display;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // placed where asked, whatever manages windows
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  window_ = XCreateWindow(display, RootWindow(display, DefaultScreen(display)), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window_);
  XSync(display, False);
}

XClient::~XClient() {
  if (!display_) return;
  Display* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

void XClient::draw() {
  Display* display = static_cast<Display*>(display_);
  shade_ = (shade_ + 37) % 256;
  GC gc = XCreateGC(display, window_, 0, nullptr);
  XSetForeground(display, gc, static_cast<unsigned long>(shade_) * 0x010101);
  XFillRectangle(display, window_, gc, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  XFreeGC(display, gc);
  XSync(display, False);
}

void XClient::click(int x, int y, int button) {
  Display* display = static_cast<Display*>(display_);
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, 0);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, 0);
  XSync(display, False);
}

std::vector<unsigned char> testPattern(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>((x / 8 + 3 * (y / 8)) & 0xff);
  return pixels;
}

std::string devicePath(const std::string& path) { return devicepath::path(path); }

void writeFrameBuffer(const std::vector<unsigned char>& pixels, int xres, int yres, int xresVirtual) {
  g_mkdir_with_parents(devicePath("/dev").c_str(), 0755);
  const std::string fb = devicePath("/dev/fb0");
  // A new file, as a replaced device would be.
  unlink(fb.c_str());
  std::ofstream out(fb, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  out.close();
  std::ofstream(fb + FBSHIM_GEOMETRY_SUFFIX) << xres << " " << yres << " " << xresVirtual << " 8\n";
}

void removeFrameBuffer() {
  unlink(devicePath("/dev/fb0").c_str());
  unlink((devicePath("/dev/fb0") + FBSHIM_GEOMETRY_SUFFIX).c_str());
}

}  // namespace lumetrace_e2e
