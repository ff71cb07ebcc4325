#include "wrenproxy/wrenproxy.h"

// Before Xlib, whose macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Json {
  cJSON* tree;
  explicit Json(char* text) : tree(text ? cJSON_Parse(text) : nullptr) { free(text); }
  ~Json() { cJSON_Delete(tree); }
};

const cJSON* findByName(const cJSON* array, const char* member, const std::string& name) {
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, array) {
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, member);
    if (cJSON_IsString(value) && name == value->valuestring) return item;
  }
  return nullptr;
}

int number(const cJSON* object, const char* path1, const char* path2 = nullptr) {
  const cJSON* value = cJSON_GetObjectItemCaseSensitive(object, path1);
  if (path2) value = cJSON_GetObjectItemCaseSensitive(value, path2);
  return cJSON_IsNumber(value) ? value->valueint : -99999;
}

class WrenproxyTest : public testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "needs the shared virtual display (scripts/services.sh)";
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    top_ = XCreateWindow(display_, root, 70, 90, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect, &attributes);
    XStoreName(display_, top_, name_.c_str());
    const Window panel = XCreateSimpleWindow(display_, top_, 10, 20, 200, 100, 0, 0, 0);
    XStoreName(display_, panel, "panel");
    const Window button = XCreateSimpleWindow(display_, panel, 5, 6, 50, 40, 0, 0, 0);
    XStoreName(display_, button, "button");
    // Unmapped: not viewable, so not reported.
    const Window hidden = XCreateSimpleWindow(display_, top_, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(display_, hidden, "hidden");
    XMapWindow(display_, button);
    XMapWindow(display_, panel);
    XMapWindow(display_, top_);
    anonymous_ = XCreateSimpleWindow(display_, root, 500, 500, 30, 30, 0, 0, 0);
    XMapWindow(display_, anonymous_);
    // Once the server answered, the windows are mapped for every client.
    XSync(display_, False);
  }
  void TearDown() override {
    if (!display_) return;
    XDestroyWindow(display_, top_);
    XDestroyWindow(display_, anonymous_);
    XCloseDisplay(display_);
  }

  Display* display_ = nullptr;
  Window top_ = 0;
  Window anonymous_ = 0;
  const std::string name_ = "wrenproxy-test-" + std::to_string(getpid());
};

TEST_F(WrenproxyTest, ListsViewableTopLevelWindowsWithNameOrHexIdAndBox) {
  Json windows(getAllVisibleWinInfo());
  ASSERT_TRUE(cJSON_IsArray(windows.tree));
  const cJSON* ours = findByName(windows.tree, "niceName", name_);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(number(ours, "x"), 70);
  EXPECT_EQ(number(ours, "y"), 90);
  EXPECT_EQ(number(ours, "w"), 300);
  EXPECT_EQ(number(ours, "h"), 200);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", anonymous_);
  EXPECT_NE(findByName(windows.tree, "niceName", hex), nullptr);
}

TEST_F(WrenproxyTest, ReportsViewableDescendantsInScreenCoordinates) {
  Json widgets(getAllWidgets(name_.c_str(), 0));
  ASSERT_NE(widgets.tree, nullptr);
  const cJSON* all = cJSON_GetObjectItemCaseSensitive(widgets.tree, "all_widget_properties");
  ASSERT_TRUE(cJSON_IsArray(all));
  EXPECT_EQ(cJSON_GetArraySize(all), 2) << "the unmapped child is not viewable";
  const cJSON* panel = findByName(all, "name", "panel");
  const cJSON* button = findByName(all, "name", "button");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(button, "is_visible")));
  EXPECT_EQ(number(panel, "position", "left"), 80);
  EXPECT_EQ(number(panel, "position", "top"), 110);
  EXPECT_EQ(number(button, "position", "left"), 85);
  EXPECT_EQ(number(button, "position", "top"), 116);
  EXPECT_EQ(number(button, "size", "width"), 50);
  EXPECT_EQ(number(button, "size", "height"), 40);
}

TEST_F(WrenproxyTest, UnknownWindowGivesNull) {
  char* text = getAllWidgets("no-such-window-anywhere", 0);
  EXPECT_EQ(text, nullptr);
  free(text);
  EXPECT_EQ(getAllWidgets(nullptr, 0), nullptr);
}

void callWithoutServerAndExit() {
  setenv("DISPLAY", ":64999", 1);
  char* windows = getAllVisibleWinInfo();
  char* widgets = getAllWidgets("x", 0);
  std::_Exit(windows == nullptr && widgets == nullptr ? 42 : 1);
}

TEST(WrenproxyNoServerTest, GivesNullWithoutEndingTheCaller) {
  EXPECT_EXIT(callWithoutServerAndExit(), testing::ExitedWithCode(42), "");
}

}  // namespace
