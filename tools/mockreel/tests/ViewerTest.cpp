#include "Viewer.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> directoryOrder(const std::string& folder) {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const char* name = dir ? g_dir_read_name(dir) : nullptr) names.push_back(name);
  if (dir) g_dir_close(dir);
  return names;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "mockreel-test.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    viewerInit(&state_);
  }
  void TearDown() override {
    viewerRelease(&state_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string makeFolder(const std::string& name) const {
    const std::string folder = path(name);
    mkdir(folder.c_str(), 0755);
    return folder;
  }
  // A graph prototype whose nav.json is `nav`.
  std::string graph(const std::string& nav) const {
    const std::string folder = makeFolder("graph");
    EXPECT_TRUE(testimages::writeBytes(folder + "/nav.json", nav));
    return folder;
  }
  std::string current() const { return state_.currentNodeName ? state_.currentNodeName : "<none>"; }
  std::string previous() const { return state_.previousNodeName ? state_.previousNodeName : "<none>"; }
  int shownGrey() {
    const GreyPicture* picture = viewerCurrentImage(&state_);
    return picture ? picture->pixels[0] : -1;
  }

  std::string dir_;
  ViewerState state_;
};

const char kTwoScreens[] = R"({
  "entry": "A",
  "nodes": {
    "A": {"img": "a.png", "nav": [{"rect": {"x": 0, "y": 0, "w": 100, "h": 50}, "target": "B"}]},
    "B": {"img": "b.jpg", "nav_self": {"rect": {"x": 0, "y": 0, "w": 2000, "h": 2000}, "target": "@Previous"}}
  }
})";

TEST_F(ViewerTest, PreviousStepsBackOnlyOnce) {
  viewerOpenPrototype(&state_, graph(kTwoScreens).c_str());
  EXPECT_FALSE(state_.slidesMode);
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(previous(), "<none>");
  EXPECT_FALSE(viewerNavigate(&state_, "@Previous"));

  EXPECT_TRUE(viewerNavigate(&state_, "B"));
  EXPECT_EQ(current(), "B");
  EXPECT_EQ(previous(), "A");
  EXPECT_TRUE(viewerNavigate(&state_, "@Previous"));
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(previous(), "<none>");
  EXPECT_FALSE(viewerNavigate(&state_, "@Previous"));
  EXPECT_EQ(current(), "A");
  ASSERT_NE(state_.currentNode, nullptr);
}

TEST_F(ViewerTest, HotSpotEdgesCount) {
  cJSON* spot = cJSON_Parse(R"({"rect": {"x": 0, "y": 0, "w": 100, "h": 50}, "target": "B"})");
  struct Case {
    int x, y;
    bool hit;
  };
  const Case cases[] = {{0, 0, true},     {100, 50, true},  {101, 50, false}, {100, 51, false},
                        {-1, 0, false},   {0, -1, false},   {50, 25, true},   {100, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(viewerHotSpotHit(spot, c.x, c.y), c.hit) << c.x << "," << c.y;
  cJSON_Delete(spot);

  // Near the int limit the right edge must not wrap below the left one.
  cJSON* far = cJSON_Parse(R"({"rect": {"x": 2147483600, "y": 0, "w": 100, "h": 10}})");
  EXPECT_TRUE(viewerHotSpotHit(far, INT_MAX, 5));
  EXPECT_FALSE(viewerHotSpotHit(far, 2147483599, 5));
  cJSON_Delete(far);
}

TEST_F(ViewerTest, TapFollowsTheFirstHotSpotHitThenNavSelf) {
  const std::string folder = graph(R"({
    "entry": "Start",
    "nodes": {
      "Start": {
        "nav": [{"rect": {"x": 0, "y": 0, "w": 100, "h": 100}, "target": "First"},
                {"rect": {"x": 50, "y": 50, "w": 100, "h": 100}, "target": "Second"},
                {"rect": {"x": 300, "y": 300, "w": 10, "h": 10}},
                {"rect": {"x": 400, "y": 400, "w": 10, "h": 10}, "target": ""}],
        "nav_self": {"rect": {"x": 0, "y": 0, "w": 1000, "h": 1000}, "target": "Self"}
      },
      "First": {}, "Second": {}, "Self": {}
    }
  })");
  struct Case {
    unsigned button;
    int x, y;
    bool redraw;
    const char* shown;
  };
  const Case cases[] = {
      {1, 75, 75, true, "First"},      // both "nav" spots hit: array order wins
      {1, 120, 120, true, "Second"},   // only the second
      {1, 500, 500, true, "Self"},     // no "nav" spot: "nav_self"
      {1, 2000, 2000, false, "Start"}, // nothing hit
      {1, 305, 305, false, "Start"},   // a hit spot without target ends the search
      {1, 405, 405, false, "Start"},   // so does an empty one
      {9, 75, 75, true, "First"},      // 9 counts as a tap too
      {2, 75, 75, false, "Start"},
      {3, 75, 75, false, "Start"},
  };
  for (const Case& c : cases) {
    viewerOpenPrototype(&state_, folder.c_str());
    EXPECT_EQ(viewerTap(&state_, c.button, c.x, c.y), c.redraw) << c.button << " at " << c.x << "," << c.y;
    EXPECT_EQ(current(), c.shown) << c.button << " at " << c.x << "," << c.y;
  }
}

TEST_F(ViewerTest, TargetsMissingFromNodesShowNothingUntilPrevious) {
  const std::string folder = graph(R"({
    "entry": "A",
    "nodes": {"A": {"img": "a.png", "nav": [{"rect": {"x": 0, "y": 0, "w": 10, "h": 10}, "target": "Nowhere"}]}}
  })");
  ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/a.png", 8, 8, 40));
  viewerOpenPrototype(&state_, folder.c_str());
  EXPECT_EQ(shownGrey(), 40);
  EXPECT_TRUE(viewerTap(&state_, 1, 5, 5));
  EXPECT_EQ(current(), "Nowhere");
  EXPECT_EQ(state_.currentNode, nullptr);
  EXPECT_EQ(shownGrey(), -1);
  EXPECT_FALSE(viewerTap(&state_, 1, 5, 5));
  EXPECT_FALSE(viewerNavigate(&state_, nullptr));
  EXPECT_FALSE(viewerNavigate(&state_, ""));
  EXPECT_TRUE(viewerNavigate(&state_, "@Previous"));
  EXPECT_EQ(shownGrey(), 40);
}

TEST_F(ViewerTest, NodeImagesAreDecodedOnceAsPngOrJpeg) {
  const std::string folder = graph(kTwoScreens);
  ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/a.png", 30, 20, 60));
  ASSERT_TRUE(testimages::writeSolidGreyJpeg(folder + "/b.jpg", 16, 8, 180));
  viewerOpenPrototype(&state_, folder.c_str());
  const GreyPicture* a = viewerCurrentImage(&state_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 30);
  EXPECT_EQ(a->height, 20);
  EXPECT_EQ(a->pixels[0], 60);
  // Cached: the file is no longer needed.
  ASSERT_EQ(unlink((folder + "/a.png").c_str()), 0);
  EXPECT_EQ(viewerCurrentImage(&state_), a);

  ASSERT_TRUE(viewerTap(&state_, 1, 100, 50));
  EXPECT_EQ(current(), "B");
  EXPECT_NEAR(shownGrey(), 180, 2);
  ASSERT_TRUE(viewerTap(&state_, 1, 1999, 0));
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(shownGrey(), 60);
}

TEST_F(ViewerTest, MalformedNavigationFilesShowNothingAndStayQuiet) {
  const char* navs[] = {
      "",
      "not json",
      "{\"entry\": \"A\", \"nodes\": {\"A\": {\"img\": \"a.png\"}}",
      "[]",
      R"({"entry": "A", "nodes": []})",
      R"({"entry": 5, "nodes": {"A": {"img": "a.png"}}})",
      R"({"entry": "A", "nodes": {"A": "a.png"}})",
      R"({"entry": "A", "nodes": {"A": {"img": 5, "nav": {"rect": {}}, "nav_self": [1]}}})",
      R"({"entry": "A", "nodes": {"A": {"img": "missing.png",
          "nav": [5, "x", null, {"rect": [1], "target": 7}, {"rect": {"x": "0", "w": "big"}, "target": ["B"]}]}}})",
  };
  for (const char* nav : navs) {
    const std::string folder = graph(nav);
    ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/a.png", 4, 4, 1));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    viewerOpenPrototype(&state_, folder.c_str());
    const GreyPicture* picture = viewerCurrentImage(&state_);
    const bool tapped = viewerTap(&state_, 1, 0, 0) || viewerTap(&state_, 1, 5, 5);
    const ScrollOutcome scrolled = viewerScroll(&state_, ScrollDirection::Down);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(state_.slidesMode) << nav;
    EXPECT_EQ(picture, nullptr) << nav;
    EXPECT_FALSE(tapped) << nav;
    EXPECT_EQ(scrolled, ScrollOutcome::Nothing) << nav;
    EXPECT_EQ(out, "") << nav;
  }
}

TEST_F(ViewerTest, SlidesAreNumberedOverEveryEntry) {
  const std::string folder = makeFolder("slides");
  const std::map<std::string, int> greys = {{"one.png", 10}, {"two.jpg", 120}, {"three.png", 240}};
  ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/one.png", 8, 8, 10));
  ASSERT_TRUE(testimages::writeSolidGreyJpeg(folder + "/two.jpg", 8, 8, 120));
  ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/three.png", 8, 8, 240));
  ASSERT_TRUE(testimages::writeBytes(folder + "/notes.txt", "not a picture"));
  viewerOpenPrototype(&state_, folder.c_str());
  ASSERT_TRUE(state_.slidesMode);
  EXPECT_EQ(state_.currentSlide, 1);
  EXPECT_EQ(g_hash_table_size(state_.imageCache), 3u);

  const std::vector<std::string> order = directoryOrder(folder);
  ASSERT_EQ(order.size(), 4u);
  for (size_t i = 0; i < order.size(); ++i) {
    state_.currentSlide = static_cast<int>(i) + 1;
    const auto grey = greys.find(order[i]);
    if (grey == greys.end()) {
      EXPECT_EQ(shownGrey(), -1) << "slide " << i + 1 << " is " << order[i];
    } else {
      EXPECT_NEAR(shownGrey(), grey->second, 2) << "slide " << i + 1 << " is " << order[i];
    }
  }
}

std::string printed;

TEST_F(ViewerTest, SlidesBeyondThePixelBudgetAreNotKeptAndTheLineNamesThem) {
  const std::string folder = makeFolder("slides");
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/" + name, 64, 64, 50));
  }
  printed.clear();
  GPrintFunc before = g_set_printerr_handler([](const gchar* text) { printed += text; });
  state_.pixelBudget = 2 * 64 * 64;
  viewerOpenPrototype(&state_, folder.c_str());
  g_set_printerr_handler(before);

  EXPECT_EQ(g_hash_table_size(state_.imageCache), 2u);
  EXPECT_EQ(state_.cachedPixels, 2u * 64 * 64);
  const std::string last = directoryOrder(folder).back();
  EXPECT_NE(printed.find(folder + "/" + last + " (64 x 64) is over the budget of 8192 decoded pixels"),
            std::string::npos)
      << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

TEST_F(ViewerTest, ScrollingStaysWithinTheSlides) {
  const std::string folder = makeFolder("slides");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(testimages::writeSolidGreyPng(folder + "/s" + std::to_string(i) + ".png", 4, 4, 50 * i));
  }
  viewerOpenPrototype(&state_, folder.c_str());
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Up), ScrollOutcome::Redraw);
  EXPECT_EQ(state_.currentSlide, 1);
  for (int expected : {2, 3, 3, 3}) {
    EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Down), ScrollOutcome::Redraw);
    EXPECT_EQ(state_.currentSlide, expected);
  }
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Up), ScrollOutcome::Redraw);
  EXPECT_EQ(state_.currentSlide, 2);
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Left), ScrollOutcome::Home);
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Right), ScrollOutcome::Home);
  EXPECT_EQ(state_.currentSlide, 2);
  // A tap means nothing to slides.
  EXPECT_FALSE(viewerTap(&state_, 1, 0, 0));
  EXPECT_EQ(state_.currentSlide, 2);
}

TEST_F(ViewerTest, GraphModeIgnoresUpAndDownButGoesHome) {
  viewerOpenPrototype(&state_, graph(kTwoScreens).c_str());
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Down), ScrollOutcome::Nothing);
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Up), ScrollOutcome::Nothing);
  EXPECT_EQ(viewerScroll(&state_, ScrollDirection::Left), ScrollOutcome::Home);
  EXPECT_EQ(current(), "A");
}

TEST_F(ViewerTest, OpeningAnotherPrototypeDropsTheFirst) {
  const std::string graphFolder = graph(kTwoScreens);
  ASSERT_TRUE(testimages::writeSolidGreyPng(graphFolder + "/a.png", 4, 4, 70));
  const std::string slides = makeFolder("slides");
  ASSERT_TRUE(testimages::writeSolidGreyPng(slides + "/s.png", 4, 4, 90));
  viewerOpenPrototype(&state_, graphFolder.c_str());
  viewerNavigate(&state_, "B");
  viewerOpenPrototype(&state_, slides.c_str());
  EXPECT_TRUE(state_.slidesMode);
  EXPECT_EQ(state_.navigation, nullptr);
  EXPECT_EQ(current(), "<none>");
  EXPECT_EQ(previous(), "<none>");
  EXPECT_EQ(shownGrey(), 90);
  viewerOpenPrototype(&state_, graphFolder.c_str());
  EXPECT_FALSE(state_.slidesMode);
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(previous(), "<none>");
  EXPECT_EQ(shownGrey(), 70);
}

TEST_F(ViewerTest, HomePageListsTheFirstTenFolders) {
  const std::string top = makeFolder("prototypes");
  for (int i = 0; i < 12; ++i) mkdir((top + "/proto" + std::to_string(i)).c_str(), 0755);
  for (const char* file : {"readme.txt", "zz.png", "a"}) ASSERT_TRUE(testimages::writeBytes(top + "/" + file, "x"));

  std::vector<std::string> folders;
  for (const std::string& name : directoryOrder(top)) {
    struct stat info;
    if (stat((top + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(name);
  }
  ASSERT_EQ(folders.size(), 12u);

  const std::vector<HomeButton> buttons = listHomeButtons(top.c_str());
  ASSERT_EQ(buttons.size(), 10u);
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i].name, folders[i]);
    EXPECT_EQ(buttons[i].column, static_cast<int>(i % 2));
    EXPECT_EQ(buttons[i].row, static_cast<int>(i / 2));
  }
  EXPECT_TRUE(listHomeButtons(path("missing").c_str()).empty());
}

}  // namespace
