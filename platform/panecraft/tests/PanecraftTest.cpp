#include "panecraft/panecraft.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string textOf(const PanecraftName* name) {
  char* text = panecraft_name_to_text(name);
  if (!text) return "<null>";
  std::string copy = text;
  free(text);
  return copy;
}

TEST(PanecraftTest, NamesAWholeScreenApplication) {
  PanecraftName* name = panecraft_name_create();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(textOf(name), "wholescreen=0");
  EXPECT_EQ(panecraft_name_add_id(name, "com.tamsel.Mockreel"), 1);
  EXPECT_EQ(panecraft_name_set_wholescreen(name, 1), 1);
  EXPECT_EQ(textOf(name), "id=com.tamsel.Mockreel;wholescreen=1");
  // A second id replaces the first rather than piling up.
  EXPECT_EQ(panecraft_name_add_id(name, "com.example.Other"), 1);
  EXPECT_EQ(panecraft_name_set_wholescreen(name, 0), 1);
  EXPECT_EQ(textOf(name), "id=com.example.Other;wholescreen=0");
  panecraft_name_free(name);
}

TEST(PanecraftTest, RefusesIdsThatWouldChangeTheTextsMeaning) {
  PanecraftName* name = panecraft_name_create();
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(panecraft_name_add_id(name, "com.tamsel.Mockreel"), 1);
  for (const char* bad : {"", "a;wholescreen=1", "a=b"}) {
    EXPECT_EQ(panecraft_name_add_id(name, bad), 0) << bad;
  }
  EXPECT_EQ(panecraft_name_add_id(name, nullptr), 0);
  EXPECT_EQ(textOf(name), "id=com.tamsel.Mockreel;wholescreen=0");
  panecraft_name_free(name);
}

TEST(PanecraftTest, NullBuilderIsRefused) {
  EXPECT_EQ(panecraft_name_add_id(nullptr, "x"), 0);
  EXPECT_EQ(panecraft_name_set_wholescreen(nullptr, 1), 0);
  EXPECT_EQ(panecraft_name_to_text(nullptr), nullptr);
  panecraft_name_free(nullptr);
}

}  // namespace
