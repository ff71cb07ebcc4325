#include "pndk/core/StdStringUtils.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pndk {
namespace core {
namespace {

using Pieces = std::vector<std::string>;

TEST(StdStringUtilsTest, SplitUsesTheFirstDelimiterCharacter)
{
    struct Case {
        const char* text;
        const char* delimiter;
        Pieces pieces;
    };
    const Case cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"abc", ",", {"abc"}},
        {"a::b", "::", {"a", "", "b"}},
        {"a,,", ",", {"a", ""}},
        {"", ",", {}},
        {"a,b", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StdStringUtils::Split(c.text, c.delimiter), c.pieces) << c.text << " / " << c.delimiter;
    }
}

TEST(StdStringUtilsTest, ReplaceResumesAfterTheInsertedText)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
        bool replaced;
    };
    const Case cases[] = {
        {"aaaa", "aa", "a", "aa", true}, {"xyx", "x", "", "xyx", false}, {"aa", "a", "aa", "aaaa", true},
        {"abc", "", "z", "abc", false},  {"abc", "q", "z", "abc", false}, {"a.b.c", ".", "::", "a::b::c", true},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(StdStringUtils::Replace(text, c.from, c.to), c.replaced) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(StdStringUtilsTest, NumberConversionsStopAtTheFirstStrayCharacter)
{
    struct Case {
        const char* text;
        int as_int32;
        long long as_int64;
        double as_double;
    };
    const Case cases[] = {
        {"0x10", 0, 0, 16.0}, {"", 0, 0, 0.0},      {"-9", -9, -9, -9.0},      {"12abc", 12, 12, 12.0},
        {"abc", 0, 0, 0.0},   {"010", 10, 10, 10.0}, {" 7.5", 7, 7, 7.5},
        // Beyond the int range the 32-bit conversion saturates.
        {"9223372036854775808", 2147483647, 9223372036854775807LL, 9223372036854775808.0},
        {"4294967296", 2147483647, 4294967296LL, 4294967296.0},
        {"-4294967297", -2147483647 - 1, -4294967297LL, -4294967297.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StdStringUtils::ToInt32(c.text), c.as_int32);
        EXPECT_EQ(StdStringUtils::ToInt64(c.text), c.as_int64);
        EXPECT_DOUBLE_EQ(StdStringUtils::ToDouble(c.text), c.as_double);
        EXPECT_FLOAT_EQ(StdStringUtils::ToFloat(c.text), static_cast<float>(c.as_double));
    }
    EXPECT_TRUE(std::isinf(StdStringUtils::ToFloat("1e300")));
    EXPECT_TRUE(std::isinf(StdStringUtils::ToFloat("-1e300")));
}

TEST(StdStringUtilsTest, ToBoolAcceptsTrueOneAndYesWhole)
{
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"True", true},   {"TRUE", true}, {"yes", true}, {"Yes", true}, {"1", true},
        {"", false},    {" yes", false},  {"TRUE ", false}, {"on", false}, {"y", false}, {"2", false},
        {"0", false},   {"false", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdStringUtils::ToBool(c.first), c.second) << '"' << c.first << '"';
    }
}

TEST(StdStringUtilsTest, CaseChangesLeaveOtherBytesAlone)
{
    const std::string text = "Ab-1 \xc3\xa9\xff";
    EXPECT_EQ(StdStringUtils::Downcase(text), "ab-1 \xc3\xa9\xff");
    EXPECT_EQ(StdStringUtils::Upcase(text), "AB-1 \xc3\xa9\xff");
}

TEST(StdStringUtilsTest, NumbersReadAsInTheCLocaleWhateverTheProcessLocale)
{
    DecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "localedef could not build " << DecimalCommaLocale::kName;
    EXPECT_DOUBLE_EQ(StdStringUtils::ToDouble("1.5"), 1.5);
    EXPECT_FLOAT_EQ(StdStringUtils::ToFloat("2.25"), 2.25f);
    // A decimal comma is no number text of ours: reading stops before it.
    EXPECT_DOUBLE_EQ(StdStringUtils::ToDouble("1,5"), 1.0);
}

} // namespace
} // namespace core
} // namespace pndk
