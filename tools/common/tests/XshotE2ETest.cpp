// Before Xlib, whose macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakehttp/ProgramRun.h"

namespace {


TEST(XshotTest, WritesTheVirtualScreenAsGreyPng) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "needs the shared virtual display (scripts/services.sh)";
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);

  std::string pattern = ::testing::TempDir() + "xshot-test.XXXXXX";
  const std::string dir = mkdtemp(&pattern[0]);
  const std::string shot = dir + "/shot.png";
  const int status = std::system((std::string(XSHOT_PROGRAM) + " '" + shot + "' >/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
  EXPECT_EQ(image.width, static_cast<unsigned>(screenWidth));
  EXPECT_EQ(image.height, static_cast<unsigned>(screenHeight));
  EXPECT_EQ(image.format, PNG_FORMAT_GRAY);
  png_image_free(&image);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(XshotTest, FailsWithoutAServer) {
  std::string pattern = ::testing::TempDir() + "xshot-test.XXXXXX";
  const std::string dir = mkdtemp(&pattern[0]);
  const std::string command =
      "DISPLAY=:64999 " + std::string(XSHOT_PROGRAM) + " '" + dir + "/shot.png' 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A wrong argument is answered and writes nothing, least of all a file named
// after an option in the folder it runs in.
TEST(XshotTest, WrongArgumentsAreAnsweredAndWriteNothing) {
  std::string pattern = ::testing::TempDir() + "xshot-test.XXXXXX";
  const std::string dir = mkdtemp(&pattern[0]);
  const std::string usage = "usage: " + std::string(XSHOT_PROGRAM) + " OUT.png\n";
  ExpectRuns(XSHOT_PROGRAM,
             {
                 {{}, 2, "", "xshot: no output file given\n" + usage},
                 {{"a.png", "b.png"}, 2, "", "xshot: unexpected argument b.png\n" + usage},
                 {{"--bogus", "b.png"}, 2, "", "xshot: unknown option --bogus\n" + usage},
                 {{"--bogus"}, 2, "", "xshot: unknown option --bogus\n" + usage},
                 {{"-"}, 2, "", "xshot: unknown option -\n" + usage},
                 {{dir + "/missing/shot.png"}, 1, "",
                  "xshot: cannot write " + dir + "/missing/shot.png: No such file or directory\n"},
                 {{"--help"}, 0, usage, ""},
             },
             dir, 10000, [](const ExpectedRun& c) {
               for (const std::string& argument : c.args) {
                 EXPECT_NE(access(argument.c_str(), F_OK), 0) << "a file was written: " << argument;
                 unlink(argument.c_str());
               }
             });
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
