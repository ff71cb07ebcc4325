// Before Xlib, whose macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <png.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XshotTest, WritesTheVirtualScreenAsGreyPng) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "needs the shared virtual display (scripts/services.sh)";
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);

  char pattern[] = "/tmp/xshot-test.XXXXXX";
  const std::string dir = mkdtemp(pattern);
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
  char pattern[] = "/tmp/xshot-test.XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string command =
      "DISPLAY=:64999 " + std::string(XSHOT_PROGRAM) + " '" + dir + "/shot.png' 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Run in a folder of its own: a wrong argument must leave no file there,
// whatever its name.
TEST(XshotTest, WrongArgumentsAreAnsweredAndWriteNothing) {
  char pattern[] = "/tmp/xshot-test.XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string usage = "usage: " + std::string(XSHOT_PROGRAM) + " OUT.png\n";
  struct Case {
    std::string arguments;
    int status;
    std::string out;
    std::string err;  // its start
  };
  const Case cases[] = {
      {"", 2, "", usage},
      {" a.png b.png", 2, "", usage},
      {" --bogus", 2, "", "xshot: unknown option --bogus\n" + usage},
      {" -", 2, "", "xshot: unknown option -\n" + usage},
      {" missing/shot.png", 1, "", "xshot: cannot write missing/shot.png: No such file or directory\n"},
      {" --help", 0, usage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = "cd '" + dir + "' && " + XSHOT_PROGRAM + c.arguments + " >../" +
                                dir.substr(5) + ".out 2>../" + dir.substr(5) + ".err";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    EXPECT_EQ(readAll(dir + ".out"), c.out);
    const std::string err = readAll(dir + ".err");
    EXPECT_EQ(err.compare(0, c.err.size(), c.err), 0) << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "')\"").c_str()), 0) << "a file was written";
  }
  std::system(("rm -rf '" + dir + "' '" + dir + ".out' '" + dir + ".err'").c_str());
}

}  // namespace
