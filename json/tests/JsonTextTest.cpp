// Parsing and serialising rules.
#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "utils/json/JsonContainer.h"

using utils::json::JsonContainer;

namespace {

struct ParseCase {
    std::string text;
    JsonContainer::Type type;
    std::string serialised;  // the compact text it prints as
};

TEST(JsonTextTest, ParsesValidTexts) {
    const ParseCase cases[] = {
        {"5", JsonContainer::INT64, "5"},
        {"  -0 ", JsonContainer::INT64, "0"},
        {"9223372036854775807", JsonContainer::INT64, "9223372036854775807"},
        {"-9223372036854775808", JsonContainer::INT64, "-9223372036854775808"},
        {"1.5", JsonContainer::DOUBLE, "1.5"},
        {"-0.0", JsonContainer::DOUBLE, "-0"},
        {"1e2", JsonContainer::DOUBLE, "100"},
        {"1E+2", JsonContainer::DOUBLE, "100"},
        {"2.5e-1", JsonContainer::DOUBLE, "0.25"},
        {"1e400", JsonContainer::DOUBLE, ""},  // infinite; not printable
        {"true", JsonContainer::BOOL, "true"},
        {"false", JsonContainer::BOOL, "false"},
        {"null", JsonContainer::NULLT, "null"},
        {"\"\"", JsonContainer::STRING, "\"\""},
        {"\t\r\n [ 1 , \"a\" , null ]\n", JsonContainer::ARRAY, "[1,\"a\",null]"},
        {"{ \"b\" : 1 , \"a\" : [ ] }", JsonContainer::OBJECT, "{\"a\":[],\"b\":1}"},
        {"{\"a\":1,\"a\":2}", JsonContainer::OBJECT, "{\"a\":2}"},
        {"{\"a\":{\"x\":1},\"a\":[true]}", JsonContainer::OBJECT, "{\"a\":[true]}"},
        {R"("\"\\\/\b\f\n\r\t")", JsonContainer::STRING, R"("\"\\/\b\f\n\r\t")"},
        {R"("\u00e9\u20AC")", JsonContainer::STRING, "\"\xC3\xA9\xE2\x82\xAC\""},
        {R"("\ud83d\ude00")", JsonContainer::STRING, "\"\xF0\x9F\x98\x80\""},
        {"\"\xFF\xFE raw\"", JsonContainer::STRING, "\"\xFF\xFE raw\""},
        {"\"tab\there\"", JsonContainer::STRING, "\"tab\\there\""},
        {"{}", JsonContainer::OBJECT, "{}"},
        {std::string("{}\0 x", 5), JsonContainer::OBJECT, "{}"},
        {std::string("[1] \0", 5), JsonContainer::ARRAY, "[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonContainer parsed = JsonContainer::parseJson(c.text);
        EXPECT_EQ(c.type, parsed.getType());
        JsonContainer tried;
        ASSERT_TRUE(JsonContainer::tryParseJson(c.text, tried));
        EXPECT_EQ(c.type, tried.getType());
        if (!c.serialised.empty()) {
            EXPECT_EQ(c.serialised, parsed.toJson());
            EXPECT_EQ(c.serialised, tried.toJson());
        }
    }
}

TEST(JsonTextTest, NonFiniteWords) {
    auto parsed = JsonContainer::parseJson("[NaN,Infinity,-Infinity]");
    ASSERT_EQ(3u, parsed.size());
    EXPECT_EQ(JsonContainer::DOUBLE, parsed[0u].getType());
    EXPECT_TRUE(std::isnan(parsed[0u].getValue<double>()));
    EXPECT_EQ(HUGE_VAL, parsed[1u].getValue<double>());
    EXPECT_EQ(-HUGE_VAL, parsed[2u].getValue<double>());
    EXPECT_THROW(parsed.toJson(), std::runtime_error);
    EXPECT_THROW(parsed[1u].toJson(), std::runtime_error);
    EXPECT_THROW(parsed[0u].contentToJson(), std::runtime_error);
}

TEST(JsonTextTest, NumbersHaveNoLeadingZeroAndNoBarePoint) {
    const std::string refused[] = {
        "[012]", "[-01]", "[-012]", "007", "00", "-00", "[1.]", "-2.", "0.e1", "2.e3", "2.e+3", "2.e-3", "[1.,2]",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ("Could not parse Json: " + text, exceptionText([&] { JsonContainer::parseJson(text); }));
        JsonContainer kept;
        EXPECT_FALSE(JsonContainer::tryParseJson(text, kept));
    }
    const ParseCase parsed[] = {
        {"0", JsonContainer::INT64, "0"},
        {"-0", JsonContainer::INT64, "0"},
        {"[0,10,-10,100]", JsonContainer::ARRAY, "[0,10,-10,100]"},
        {"0.5", JsonContainer::DOUBLE, "0.5"},
        {"-0.05", JsonContainer::DOUBLE, "-0.05"},
        {"10.01", JsonContainer::DOUBLE, "10.01"},
        {"0e1", JsonContainer::DOUBLE, "0"},
        {"1e5", JsonContainer::DOUBLE, "100000"},
        {"1E-7", JsonContainer::DOUBLE, "1E-7"},
        {"1e05", JsonContainer::DOUBLE, "100000"},  // the exponent may have leading zeros
    };
    for (const auto& c : parsed) {
        SCOPED_TRACE(c.text);
        JsonContainer value = JsonContainer::parseJson(c.text);
        EXPECT_EQ(c.type, value.getType());
        EXPECT_EQ(c.serialised, value.toJson());
    }
}

std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonTextTest, RejectsInvalidTexts) {
    const std::string cases[] = {
        "",
        "   ",
        std::string("\0", 1),
        "[1,]",
        "{\"a\":1,}",
        "{} x",
        "[1] [2]",
        "9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999",
        "-",
        "-a",
        "- 1",
        ".5",
        "+1",
        "1e",
        "1e+",
        "[1 2]",
        "{\"a\" 1}",
        "{a:1}",
        "{1:1}",
        "{\"a\":}",
        "[",
        "]",
        "{",
        "\"open",
        "\"bad \\x escape\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        R"("\ud83d")",
        R"("\ud83d\u0041")",
        R"("\ude00")",
        "tru",
        "nul",
        "True",
        "nan",
        "Infinit",
        "-Inf",
        "// comment\n1",
        "1 /* c */",
        "[1]\x0b",
        "\xEF\xBB\xBF{}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ("Could not parse Json: " + text, exceptionText([&] { JsonContainer::parseJson(text); }));
        JsonContainer kept = JsonContainer::parseJson("[\"kept\"]");
        EXPECT_FALSE(JsonContainer::tryParseJson(text, kept));
        EXPECT_EQ("[\"kept\"]", kept.toJson());
    }
    std::string deep = nested(102);
    JsonContainer kept;
    EXPECT_FALSE(JsonContainer::tryParseJson(deep, kept));
    EXPECT_EQ("null", kept.toJson());
}

TEST(JsonTextTest, DepthLimit) {
    EXPECT_EQ(nested(101), JsonContainer::parseJson(nested(101)).toJson());
    EXPECT_EQ("Could not parse Json: " + nested(102),
              exceptionText([] { JsonContainer::parseJson(nested(102)); }));
    std::string objects;
    for (int i = 0; i < 102; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(102, '}');
    EXPECT_THROW(JsonContainer::parseJson(objects), utils::Exception);

    // Built documents have no limit when printed.
    auto root = JsonContainer::createJsonArray();
    auto level = JsonContainer::createJsonArray();
    for (int i = 1; i < 150; ++i) {
        auto outer = JsonContainer::createJsonArray();
        outer.insert(level);
        level = outer;
    }
    root.insert(level);
    EXPECT_EQ(nested(151), root.toJson());
}

// Far deeper than any thread's stack would take a recursive writer. Built
// top-down through child handles, so building copies nothing.
TEST(JsonTextTest, WritesBuiltDocumentsOfAnyDepth) {
    constexpr int kDepth = 200000;
    auto arrays = JsonContainer::createJsonArray();
    arrays.insert(JsonContainer::createJsonArray());
    JsonContainer cursor = arrays[0u];
    for (int i = 2; i < kDepth; ++i) {
        cursor.insert(JsonContainer::createJsonArray());
        cursor = cursor[0u];
    }
    EXPECT_EQ(nested(kDepth), arrays.toJson());

    auto objects = JsonContainer::createJsonObject();
    objects.insert("a", JsonContainer::createJsonObject());
    cursor = objects["a"];
    std::string expected = "{\"a\":";
    for (int i = 2; i < kDepth; ++i) {
        cursor.insert("a", JsonContainer::createJsonObject());
        cursor = cursor["a"];
        expected += "{\"a\":";
    }
    expected += "{}" + std::string(kDepth - 1, '}');
    EXPECT_EQ(expected, objects.contentToJson());
}

TEST(JsonTextTest, NulInsideStringIsKept) {
    auto parsed = JsonContainer::parseJson(std::string("\"a\0b\"", 5));
    EXPECT_EQ(3u, parsed.size());
    EXPECT_EQ(std::string("a\0b", 3), parsed.getValue<std::string>());
    EXPECT_EQ("\"a\\u0000b\"", parsed.toJson());
}

struct DoubleCase {
    double value;
    std::string text;
};

TEST(JsonTextTest, SerialisesDoubles) {
    const DoubleCase cases[] = {
        {2.0, "2"},
        {0.5, "0.5"},
        {-0.0, "-0"},
        {1e20, "100000000000000000000"},
        {1e21, "1E21"},
        {0.000001, "0.000001"},
        {1e-7, "1E-7"},
        {1.5e-7, "1.5E-7"},
        {123456.789, "123456.789"},
        {0.1, "0.1"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {5e-324, "5E-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, JsonContainer::createJsonValue(c.value).toJson());
        auto array = JsonContainer::createJsonArray();
        double value = c.value;
        array.insert(value);
        EXPECT_EQ("[" + c.text + "]", array.toJson());
    }
}

TEST(JsonTextTest, SerialisesStringsByteForByte) {
    struct Case {
        std::string in;
        std::string out;  // between the quotes
    };
    const Case cases[] = {
        {"\x01", "\\u0001"},
        {"\x1f", "\\u001f"},
        {"\x0b", "\\u000b"},
        {"\b", "\\b"},
        {"\f", "\\f"},
        {"\t", "\\t"},
        {"\n", "\\n"},
        {"\r", "\\r"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"/", "/"},
        {" ~", " ~"},
        {"\x7f", "\x7f"},
        // Bytes above 0x7f pass unchanged, whether or not they are UTF-8.
        {"\xC3\xA9", "\xC3\xA9"},
        {"\x80\xff", "\x80\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ("\"" + c.out + "\"", JsonContainer::createJsonValue(c.in).toJson());
    }

    // Every byte reads back.
    std::string allBytes;
    for (int c = 1; c < 256; ++c) {
        allBytes.push_back(static_cast<char>(c));
    }
    const std::string printed = JsonContainer::createJsonValue(allBytes).toJson();
    EXPECT_EQ(allBytes, JsonContainer::parseJson(printed).getValue<std::string>());
}

TEST(JsonTextTest, SerialisesKeysAsStrings) {
    auto object = JsonContainer::createJsonObject();
    object.insert(std::string("q\"\n"), 1);
    EXPECT_EQ("{\"q\\\"\\n\":1}", object.toJson());
    EXPECT_EQ(1, JsonContainer::parseJson(object.toJson())["q\"\n"].getValue<int>());
}

TEST(JsonTextTest, RoundTripsAMixedDocument) {
    const std::string text =
        R"({"id":7,"jsonrpc":"2.0","params":{"list":[1,-2,3.25,true,false,null,"s"],"nested":{"e":{}}}})";
    EXPECT_EQ(text, JsonContainer::parseJson(text).toJson());
}

}  // namespace
