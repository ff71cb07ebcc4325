#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pndk/core/Logger.h"
#include "pndk/unicode/ICUStringComparer.h"
#include "pndk/unicode/LanguageUtils.h"

using pndk::unicode::ICUStringComparer;
using pndk::unicode::LanguageUtils;

TEST(Collation, SortsInLocaleOrder)
{
    // Orders that hold in every ICU version: letters first, then accents,
    // then case with lower case first; UTF-8 texts read as UTF-8.
    const struct {
        const char* locale;
        std::vector<std::string> input;
        std::vector<std::string> sorted;
    } cases[] = {
        {"en", {"Zebra", "apple", "Apple"}, {"apple", "Apple", "Zebra"}},
        {"en_US", {"b", "\xC3\xA9", "e", "a"}, {"a", "b", "e", "\xC3\xA9"}},
        {"en", {"\xC3\x89t\xC3\xA9", "ete", "Ete", "\xC3\xA9t\xC3\xA9"},
         {"ete", "Ete", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"}},
        {"de", {"zz", "\xC3\xA4", "a", "b"}, {"a", "\xC3\xA4", "b", "zz"}},
        {"", {"b", "a", "b"}, {"a", "b", "b"}},
        {"en", {"x"}, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("locale \"") + c.locale + "\"");
        std::vector<std::string> strings = c.input;
        EXPECT_TRUE(LanguageUtils::StringSort(strings, c.locale));
        EXPECT_EQ(strings, c.sorted);
    }

    std::vector<std::string> empty;
    EXPECT_TRUE(LanguageUtils::StringSort(empty, "en"));
    EXPECT_TRUE(empty.empty());
}

TEST(Collation, Compare)
{
    const ICUStringComparer comparer("en_US");
    ASSERT_TRUE(comparer.HasCollator());
    EXPECT_TRUE(comparer.Compare("apple", "Apple"));
    EXPECT_FALSE(comparer.Compare("Apple", "apple"));
    EXPECT_FALSE(comparer.Compare("same", "same"));
    EXPECT_FALSE(comparer.Compare("", ""));
    EXPECT_TRUE(comparer.Compare("", "a"));

    EXPECT_TRUE(ICUStringComparer("qq_ZZ").HasCollator()) << "unknown locales use the root collation";
    EXPECT_TRUE(ICUStringComparer("de@collation=phonebook").HasCollator());
}

TEST(Collation, Unescape)
{
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"caf\\u00E9 \\U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\\tb\\nc", "a\tb\nc"},
        {"plain text", "plain text"},
        {"\xC3\xA9 stays", "\xC3\xA9 stays"},
        {"\\u00", "\\u00"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string input = c.input;
        EXPECT_EQ(LanguageUtils::UnescapeUnicodeString(input), c.output) << "input \"" << c.input << "\"";
        EXPECT_EQ(input, c.input);
    }
}

TEST(Collation, UnescapeLogsItsOutcome)
{
    const int previous = pndk::core::Logger::GetLogLevel();
    pndk::core::Logger::SetLogLevel(5);
    const struct {
        const char* input;
        const char* line;
    } cases[] = {
        {"", "WARN:\33[0mEmpty String..."},
        {"\\u00", "WARN:\33[0mUnicodeString unescape returned empty buffer for input[\\u00]"},
        {"\\u00e9%s", "DEBUG:\33[0mInput[\\u00e9%s] -> [\xC3\xA9%s]Output"},
    };
    for (const auto& c : cases) {
        std::string input = c.input;
        testing::internal::CaptureStdout();
        LanguageUtils::UnescapeUnicodeString(input);
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        EXPECT_NE(printed.find("UnescapeUnicodeString:"), std::string::npos) << printed;
    }
    pndk::core::Logger::SetLogLevel(previous);
}
