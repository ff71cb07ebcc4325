#include "WidgetTree.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace glassdeck {
namespace {

TEST(WidgetTreeTest, AssemblesFromTheProxyTexts) {
  const struct {
    const char* name;
    const char* windows;
    std::map<std::string, const char*> widgets;
    const char* expected;  // null: no tree
  } cases[] = {
      {"no text", nullptr, {}, nullptr},
      {"malformed", "[{\"niceName\": ", {}, nullptr},
      {"not a list", R"({"niceName": "a"})", {}, nullptr},
      {"empty list", "[]", {}, "[]"},
      {"moved under widgets",
       R"([{"niceName": "a", "x": 3}])",
       {{"a", R"({"all_widget_properties": [{"name": "ok"}], "other": 1})"}},
       R"([{"niceName": "a", "x": 3, "widgets": [{"name": "ok"}]}])"},
      {"window without niceName is kept as it is",
       R"([{"x": 1}, {"niceName": 5}, 7, "text", {"niceName": "b"}])",
       {{"b", R"({"all_widget_properties": []})"}},
       R"([{"x": 1}, {"niceName": 5}, 7, "text", {"niceName": "b", "widgets": []}])"},
      {"widgets missing, malformed or without the member",
       R"([{"niceName": "none"}, {"niceName": "bad"}, {"niceName": "other"}])",
       {{"bad", "{\"all_widget_properties\": ["}, {"other", R"({"widgets": [1]})"}},
       R"([{"niceName": "none"}, {"niceName": "bad"}, {"niceName": "other"}])"},
      {"a widgets member of the window is replaced",
       R"([{"niceName": "a", "widgets": "old"}])",
       {{"a", R"({"all_widget_properties": [2]})"}},
       R"([{"niceName": "a", "widgets": [2]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    auto widgetsOf = [&](const char* niceName) -> char* {
      asked.push_back(niceName);
      auto found = c.widgets.find(niceName);
      return found != c.widgets.end() ? strdup(found->second) : nullptr;
    };
    std::string tree = "untouched";
    const bool built = buildWidgetTree(c.windows, widgetsOf, &tree);
    ASSERT_EQ(built, c.expected != nullptr);
    if (!built) {
      EXPECT_EQ(tree, "untouched");
      continue;
    }
    cJSON* got = cJSON_Parse(tree.c_str());
    cJSON* want = cJSON_Parse(c.expected);
    EXPECT_TRUE(cJSON_Compare(got, want, 1)) << tree;
    cJSON_Delete(got);
    cJSON_Delete(want);
    for (const std::string& name : asked) EXPECT_NE(name, "") << "asked for a window without a name";
  }
}

TEST(WidgetTreeTest, TreeIsFormattedJson) {
  std::string tree;
  ASSERT_TRUE(buildWidgetTree(R"([{"niceName":"a"}])", [](const char*) -> char* { return nullptr; }, &tree));
  EXPECT_NE(tree.find('\n'), std::string::npos) << tree;
}

}  // namespace
}  // namespace glassdeck
