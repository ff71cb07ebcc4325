#include "TextCodec.h"

#include <gtest/gtest.h>

using reactNative::detail::scriptToUtf8;
using reactNative::detail::utf8ToScript;

namespace {

TEST(TextCodecTest, ConvertsCharactersBeyondTheBasicPlaneBothWays) {
    struct Case {
        std::string utf8;
        std::string script;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},                             // two and three bytes stay
        {"a\xF0\x9F\x98\x80z", "a\xED\xA0\xBD\xED\xB8\x80z"},                         // U+1F600
        {"\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},                               // U+10FFFF
        {std::string("\0\xF0\x90\x80\x80", 5), std::string("\0\xED\xA0\x80\xED\xB0\x80", 7)},  // U+10000
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToScript(c.utf8), c.script);
        EXPECT_EQ(scriptToUtf8(c.script), c.utf8);
    }
}

TEST(TextCodecTest, LeavesMalformedBytesAlone) {
    const std::string cases[] = {
        "\xED\xA0\xBD",               // lone high surrogate
        "\xED\xB8\x80",               // lone low surrogate
        "\xED\xA0\xBDx\xED\xB8\x80",  // split pair
        "\xF0\x9F\x98",               // truncated four-byte character
        "\xF5\x80\x80\x80",           // beyond U+10FFFF
        "\xFF\xFE",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(scriptToUtf8(text), text);
        EXPECT_EQ(utf8ToScript(text), text);
    }
}

}  // namespace
