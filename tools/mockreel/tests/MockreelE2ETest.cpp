// Starts the real viewer on the shared display and drives it the way a
// finger would, through XTest, reading the screen back through libScreenkeep.
// Before Xlib, whose macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include "TestImages.h"
#include "fakehttp/ProgramRun.h"
#include "screenkeep/screenkeep.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <glib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char kWindowTitle[] = "id=com.tamsel.Mockreel;wholescreen=1";
constexpr auto kDeadline = std::chrono::seconds(20);

std::vector<std::string> entriesInOrder(const std::string& folder, bool directoriesOnly) {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const char* name = dir ? g_dir_read_name(dir) : nullptr) {
    struct stat info;
    if (!directoriesOnly || (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
      names.push_back(name);
    }
  }
  if (dir) g_dir_close(dir);
  return names;
}

// The grey value at (x, y) of the whole screen, or -1 when it cannot be read.
int screenGrey(int x, int y) {
  int width = 0, height = 0, third = 0;
  unsigned char* screen = getScreenInfo(&width, &height, &third);
  if (!screen) return -1;
  const int grey = x < width && y < height ? screen[y * width + x] : -1;
  free(screen);
  return grey;
}

class MockreelE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "needs the shared virtual display (scripts/services.sh)";
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
    std::string pattern = ::testing::TempDir() + "mockreel-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void start(const std::string& folder) {
    const std::string program = MOCKREEL_PROGRAM;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
  }

  bool viewerWindowShown() {
    Window root = DefaultRootWindow(display_);
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes;
      if (XFetchName(display_, children[i], &name) && name) {
        found = std::string(name) == kWindowTitle && XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable;
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // Polls until `done` holds; fails with `what` after the deadline.
  void waitFor(const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "gave up waiting for " << what;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void waitForGrey(int x, int y, int expected, int tolerance, const std::string& what) {
    int last = -1;
    waitFor(
        [&] {
          last = screenGrey(x, y);
          return last >= 0 && std::abs(last - expected) <= tolerance;
        },
        what + " (grey " + std::to_string(expected) + " at " + std::to_string(x) + "," + std::to_string(y) + ")");
    EXPECT_NEAR(last, expected, tolerance) << what;
  }

  void press(unsigned button, int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
  }
  void tap(int x, int y) { press(1, x, y); }
  void scroll(unsigned button) { press(button, 500, 500); }

  Display* display_ = nullptr;
  std::string dir_;
  pid_t pid_ = -1;
};

// Screens are solid greys, one per node or slide, so that one pixel tells
// which is shown. They are smaller than the window the viewer gets without
// a window manager (980 x 1100), so every checked point lies on them.
constexpr int kScreenWidth = 900;
constexpr int kScreenHeight = 1000;
constexpr int kGraphEntry = 40;
constexpr int kGraphDetail = 160;  // a JPEG: compared within a small tolerance
constexpr int kJpegTolerance = 3;
const int kSlideGreys[] = {70, 130, 200};

TEST_F(MockreelE2ETest, BrowsesPrototypesWithTapsAndScrolls) {
  // Which folder is listed first depends on the file system, so the folders
  // get neutral names and the content follows the listing order.
  const std::string top = dir_ + "/prototypes";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  for (const char* name : {"p0", "p1", "p2", "p3"}) ASSERT_EQ(mkdir((top + "/" + name).c_str(), 0755), 0);
  ASSERT_TRUE(testimages::writeBytes(top + "/readme.txt", "not a prototype"));
  const std::vector<std::string> folders = entriesInOrder(top, true);
  ASSERT_EQ(folders.size(), 4u);

  const std::string graph = top + "/" + folders[0];
  ASSERT_TRUE(testimages::writeBytes(graph + "/nav.json", R"({
    "entry": "home",
    "nodes": {
      "home": {"img": "home.png", "nav": [{"rect": {"x": 0, "y": 0, "w": 300, "h": 200}, "target": "detail"}]},
      "detail": {"img": "detail.jpg", "nav_self": {"rect": {"x": 0, "y": 0, "w": 2000, "h": 2000},
                                                   "target": "@Previous"}}
    }
  })"));
  ASSERT_TRUE(testimages::writeSolidGreyPng(graph + "/home.png", kScreenWidth, kScreenHeight, kGraphEntry));
  ASSERT_TRUE(testimages::writeSolidGreyJpeg(graph + "/detail.jpg", kScreenWidth, kScreenHeight, kGraphDetail));

  const std::string slides = top + "/" + folders[1];
  ASSERT_TRUE(testimages::writeSolidGreyPng(slides + "/a.png", kScreenWidth, kScreenHeight, kSlideGreys[0]));
  ASSERT_TRUE(testimages::writeSolidGreyPng(slides + "/b.png", kScreenWidth, kScreenHeight, kSlideGreys[1]));
  ASSERT_TRUE(testimages::writeSolidGreyPng(slides + "/c.png", kScreenWidth, kScreenHeight, kSlideGreys[2]));
  std::vector<int> slideGreys;
  for (const std::string& name : entriesInOrder(slides, false)) slideGreys.push_back(kSlideGreys[name[0] - 'a']);

  start(top);
  waitFor([&] { return viewerWindowShown(); }, std::string("a mapped window titled ") + kWindowTitle);

  // The home page: the folder buttons' 2 px frames at their cells, the
  // first at (200, 500), 250 x 100, the next 150 px right and below.
  waitForGrey(200, 500, 0, 0, "first folder button frame");
  waitForGrey(201, 501, 0, 0, "first folder button frame, second pixel");
  waitForGrey(202, 502, 255, 0, "first folder button inside");
  waitForGrey(449, 599, 0, 0, "first folder button frame, far corner");
  waitForGrey(600, 500, 0, 0, "second folder button frame");
  waitForGrey(200, 650, 0, 0, "third folder button frame");
  waitForGrey(500, 300, 255, 0, "home page background");

  tap(325, 550);
  waitForGrey(500, 300, kGraphEntry, 0, "the graph prototype's entry screen");
  tap(300, 200);  // the hot spot's far corner still counts
  waitForGrey(500, 300, kGraphDetail, kJpegTolerance, "the hot spot's target (JPEG)");
  tap(700, 900);  // nav_self: back to the previous screen
  waitForGrey(500, 300, kGraphEntry, 0, "the screen before, through @Previous");
  // Up and down mean nothing in a graph; the tap after them still works.
  scroll(5);
  scroll(4);
  tap(10, 10);
  waitForGrey(500, 300, kGraphDetail, kJpegTolerance, "the hot spot's target again");

  scroll(6);  // left: home
  waitForGrey(200, 500, 0, 0, "the home page after scrolling left");
  waitForGrey(500, 300, 255, 0, "the home page background after scrolling left");

  tap(725, 550);
  waitForGrey(500, 300, slideGreys[0], 0, "slide 1");
  scroll(5);
  waitForGrey(500, 300, slideGreys[1], 0, "slide 2 after scrolling down");
  scroll(5);
  waitForGrey(500, 300, slideGreys[2], 0, "slide 3 after scrolling down");
  scroll(5);  // past the last slide: stays on 3, so one up shows 2
  scroll(4);
  waitForGrey(500, 300, slideGreys[1], 0, "slide 2 after down past the end and up");
  scroll(4);
  scroll(4);  // before the first: stays on 1, so one down shows 2
  scroll(5);
  waitForGrey(500, 300, slideGreys[1], 0, "slide 2 after up past the start and down");
  scroll(4);
  waitForGrey(500, 300, slideGreys[0], 0, "slide 1");

  scroll(7);  // right: home
  waitForGrey(200, 500, 0, 0, "the home page after scrolling right");

  tap(930, 300);  // the close button at (880, 250), 100 x 100
  int status = 0;
  waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, "the viewer to end after the close button");
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A command line that names no readable folder is answered on standard
// error and ends the viewer before any window. A viewer that opens its
// window instead runs until it is killed, which fails the case.
TEST_F(MockreelE2ETest, WrongArgumentsAreAnsweredWithoutAWindow) {
  const std::string program = MOCKREEL_PROGRAM;
  const std::string usage = "Usage: " + program + " FOLDER\nShows the prototypes in FOLDER's sub-folders full screen.\n";
  const std::string file = dir_ + "/plain-file";
  testimages::writeBytes(file, "not a folder");
  ExpectRuns(program,
             {
                 {{}, 1, "", "mockreel: no folder given\n" + usage},
                 {{dir_, "b"}, 1, "", "mockreel: unexpected argument b\n" + usage},
                 {{"--bogus", dir_}, 1, "", "mockreel: unknown option --bogus\n" + usage},
                 {{"--bogus"}, 1, "", "mockreel: unknown option --bogus\n" + usage},
                 {{dir_ + "/missing"}, 1, "",
                  "mockreel: cannot read the folder " + dir_ + "/missing: No such file or directory\n"},
                 {{file}, 1, "", "mockreel: cannot read the folder " + file + ": Not a directory\n"},
                 {{"--help"}, 0, usage, ""},
             },
             dir_, 10000, [this](const ExpectedRun&) { EXPECT_FALSE(viewerWindowShown()); });
}

}  // namespace
