#include "screenkeep/screenkeep.h"

// Before Xlib, whose macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

TEST(ScreenkeepTest, ReturnsScreenSizeAndGreyOfAFilledRectangle) {
  Display* client = XOpenDisplay(nullptr);
  ASSERT_NE(client, nullptr) << "needs the shared virtual display (scripts/services.sh)";
  const int screen = DefaultScreen(client);
  const int screenWidth = DisplayWidth(client, screen);
  const int screenHeight = DisplayHeight(client, screen);
  ASSERT_EQ(DefaultDepth(client, screen), 24);

  struct Fill {
    int x, y;
    unsigned r, g, b;
  } fills[] = {{10, 20, 200, 100, 50}, {300, 400, 0, 0, 255}, {500, 30, 255, 255, 255}, {40, 900, 0, 0, 0}};
  const Window root = RootWindow(client, screen);
  GC gc = XCreateGC(client, root, 0, nullptr);
  for (const Fill& f : fills) {
    XSetForeground(client, gc, (f.r << 16) | (f.g << 8) | f.b);
    XFillRectangle(client, root, gc, f.x, f.y, 40, 30);
  }
  // Once the server answered this client, the fills are done for every
  // other client too.
  XSync(client, False);

  int width = 0, height = 0, third = 0;
  unsigned char* grey = getScreenInfo(&width, &height, &third);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(width, screenWidth);
  EXPECT_EQ(height, screenHeight);
  EXPECT_EQ(third, 8);
  for (const Fill& f : fills) {
    const int expected = static_cast<int>((299 * f.r + 587 * f.g + 114 * f.b) / 1000);
    EXPECT_EQ(grey[static_cast<size_t>(f.y + 15) * width + f.x + 20], expected) << f.r << "," << f.g << "," << f.b;
  }
  free(grey);

  // The connection stays and keeps working.
  grey = getScreenInfo(&width, &height, &third);
  EXPECT_NE(grey, nullptr);
  free(grey);
  XFreeGC(client, gc);
  XCloseDisplay(client);
}

void captureWithoutServerAndExit() {
  setenv("DISPLAY", ":64999", 1);
  int width = -1, height = -1, third = -1;
  unsigned char* grey = getScreenInfo(&width, &height, &third);
  const bool untouched = width == -1 && height == -1 && third == -1;
  std::_Exit(grey == nullptr && untouched ? 42 : 1);
}

TEST(ScreenkeepTest, NoServerGivesNullWithoutEndingTheCaller) {
  // In a child of its own, so the connection this process may hold already
  // plays no part; the call must come back for the child to exit with 42.
  EXPECT_EXIT(captureWithoutServerAndExit(), testing::ExitedWithCode(42), "");
}

// Starts a private Xvfb and returns its pid, with its display name in
// *display; -1 when it did not come up within 20 s.
pid_t startPrivateServer(std::string* display) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x48x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  // Xvfb writes the display number once it accepts clients; the read ends
  // at the latest when Xvfb exits, and the test's timeout bounds the rest.
  std::string number;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeFds[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *display = ":" + number;
  return pid;
}

void captureAcrossServerLossAndExit() {
  std::string display;
  const pid_t server = startPrivateServer(&display);
  if (server < 0) std::_Exit(2);
  setenv("DISPLAY", display.c_str(), 1);
  int width = 0, height = 0, third = 0;
  unsigned char* grey = getScreenInfo(&width, &height, &third);
  const bool before = grey != nullptr && width == 64 && height == 48;
  free(grey);
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  // The held connection is now broken: Xlib's default would end the process.
  grey = getScreenInfo(&width, &height, &third);
  const bool after = grey == nullptr;
  free(grey);
  grey = getScreenInfo(&width, &height, &third);
  const bool again = grey == nullptr;
  free(grey);
  std::_Exit(before ? (after && again ? 42 : 4) : 3);
}

TEST(ScreenkeepTest, ServerLostMidSessionGivesNullWithoutEndingTheCaller) {
  EXPECT_EXIT(captureAcrossServerLossAndExit(), testing::ExitedWithCode(42), "");
}

}  // namespace
