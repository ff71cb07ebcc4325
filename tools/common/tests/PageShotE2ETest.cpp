#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(PageShotTest, SavesScreenshotOfAskedSizeAndScriptedDom) {
  std::string pattern = ::testing::TempDir() + "page-shot-test.XXXXXX";
  const std::string dir = mkdtemp(&pattern[0]);
  const std::string page = dir + "/page.html";
  std::ofstream(page) << "<!doctype html><html><body style='margin:0;background:#fff'>"
                         "<div style='width:120px;height:60px;background:#102030'></div>"
                         "<script>setTimeout(function(){var d=document.createElement('p');"
                         "d.id='added-by-script';d.textContent='late';document.body.appendChild(d);},50);"
                         "</script></body></html>";
  const std::string shot = dir + "/shot.png";
  const std::string dom = dir + "/dom.html";
  const std::string command = std::string(PAGE_SHOT_SCRIPT) + " " + quoted("file://" + page) + " " + quoted(shot) +
                              " --dom " + quoted(dom) + " --size 320x200 --wait 500";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
  EXPECT_LT(grey[10 * 320 + 10], 64) << "the dark block is missing";
  EXPECT_GT(grey[150 * 320 + 300], 200) << "the white page is missing";

  std::ifstream in(dom);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("id=\"added-by-script\""), std::string::npos) << text.str();
  std::system(("rm -rf " + quoted(dir)).c_str());
}

TEST(PageShotTest, FailsWhenThePageCannotBeLoaded) {
  std::string pattern = ::testing::TempDir() + "page-shot-test.XXXXXX";
  const std::string dir = mkdtemp(&pattern[0]);
  // Port 1 is one Chromium refuses outright, so nothing listens or answers.
  const std::string command =
      std::string(PAGE_SHOT_SCRIPT) + " http://127.0.0.1:1/ " + quoted(dir + "/shot.png") + " 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_NE(access((dir + "/shot.png").c_str(), F_OK), 0);
  std::system(("rm -rf " + quoted(dir)).c_str());
}

}  // namespace
