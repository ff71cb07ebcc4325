#include "InputChecks.h"

#include <gtest/gtest.h>

#include <climits>

namespace glassdeck {
namespace {

TEST(InputChecksTest, Coordinates) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},
      {"10", true, 10},
      {"007", true, 7},
      {"-1", true, -1},
      {"10.7", true, 10},
      {"-3.9", true, -3},
      {"12.000", true, 12},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"abc", false, 0},
      {"1e3", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"+5", false, 0},
      {"--5", false, 0},
      {"1.", false, 0},
      {".5", false, 0},
      {"1.2.3", false, 0},
      {"0x10", false, 0},
      {"5abc", false, 0},
  };
  for (const auto& c : cases) {
    int value = 4242;
    EXPECT_EQ(parseCoordinate(c.text, &value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 4242) << '"' << c.text << '"';
  }
  int value = 1;
  EXPECT_FALSE(parseCoordinate(nullptr, &value));
}

TEST(InputChecksTest, PasswordCompare) {
  const struct {
    const char* given;
    const char* expected;
    bool match;
  } cases[] = {
      {"secret", "secret", true},
      {"", "", true},
      {"secre", "secret", false},
      {"secret1", "secret", false},
      {"secret\x01", "secret", false},
      {"", "secret", false},
      {"secret", "", false},
      {"Secret", "secret", false},
      {"secreT", "secret", false},
      {nullptr, "secret", false},
      {nullptr, "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passwordMatches(c.given, c.expected), c.match)
        << (c.given ? c.given : "(null)") << " / " << c.expected;
  }
}

TEST(InputChecksTest, PrintableText) {
  EXPECT_EQ(printableText("home"), "home");
  EXPECT_EQ(printableText("a\nb\rc\x1b[31m\x7f"), "a?b?c?[31m?");
  EXPECT_EQ(printableText("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(printableText(nullptr), "");
}

}  // namespace
}  // namespace glassdeck
