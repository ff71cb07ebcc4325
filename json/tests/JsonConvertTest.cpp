// Typed reading: the conversion matrix, truth words, number text, vectors
// and maps.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "utils/json/JsonContainer.h"

using utils::json::JsonContainer;

namespace {

JsonContainer text(const std::string& s) {
    return JsonContainer::createJsonValue(s);
}

// One row per source: the result of every target, or the exact failure.
struct MatrixRow {
    std::string json;
    std::string asBool;
    std::string asString;
    std::string asDouble;
    std::string asFloat;
    std::string asLongLong;
    std::string asInt;
};

template <typename T>
std::string readAs(JsonContainer& c) {
    try {
        T value = c.getValue<T>();
        if constexpr (std::is_same_v<T, std::string>) {
            return "=" + value;
        } else if constexpr (std::is_same_v<T, bool>) {
            return value ? "=true" : "=false";
        } else if constexpr (std::is_floating_point_v<T>) {
            char buffer[64];
            snprintf(buffer, sizeof(buffer), "=%.17g", static_cast<double>(value));
            return buffer;
        } else {
            return "=" + std::to_string(value);
        }
    } catch (const utils::Exception& e) {
        return e.what();
    }
}

TEST(JsonConvertTest, ConversionMatrix) {
    const std::string accessBool = "Attempting to access bool and type is ";
    const std::string accessString = "Attempting to access string and type is ";
    const std::string accessDouble = "Attempting to access double and type is ";
    const std::string accessLong = "Attempting to access long int and type is ";
    const std::string accessInt = "Attempting to access int and type is ";
    const MatrixRow rows[] = {
        {"null", accessBool + "NULLT", accessString + "NULLT", accessDouble + "NULLT", accessDouble + "NULLT",
         accessLong + "NULLT", accessInt + "NULLT"},
        {"[1]", accessBool + "ARRAY", accessString + "ARRAY", accessDouble + "ARRAY", accessDouble + "ARRAY",
         accessLong + "ARRAY", accessInt + "ARRAY"},
        {"{}", accessBool + "OBJECT", accessString + "OBJECT", accessDouble + "OBJECT", accessDouble + "OBJECT",
         accessLong + "OBJECT", accessInt + "OBJECT"},
        {"true", "=true", "=1", "=1", "=1", "=1", "=1"},
        {"false", "=false", "=0", "=0", "=0", "=0", "=0"},
        {"0", "=false", "=0", "=0", "=0", "=0", "=0"},
        {"-42", "=true", "=-42", "=-42", "=-42", "=-42", "=-42"},
        {"4294967291", "=true", "=4294967291", "=4294967291", "=4294967296", "=4294967291", "=-5"},
        {"2147483648", "=true", "=2147483648", "=2147483648", "=2147483648", "=2147483648", "=-2147483648"},
        {"9007199254740993", "=true", "=9007199254740993",
         "9007199254740993: Attempting to convert to double and type is INT64",
         "9007199254740993: Attempting to convert to double and type is INT64", "=9007199254740993",
         "=1"},
        {"9223372036854775807", "=true", "=9223372036854775807",
         "9223372036854775807: Attempting to convert to double and type is INT64",
         "9223372036854775807: Attempting to convert to double and type is INT64", "=9223372036854775807", "=-1"},
        {"0.0", "=false", "=0", "=0", "=0", "=0", "=0"},
        {"-0.5", "=true", "=-0.5", "=-0.5", "=-0.5", "=-1", "=-1"},
        {"2.5", "=true", "=2.5", "=2.5", "=2.5", "=3", "=3"},
        {"-2.5", "=true", "=-2.5", "=-2.5", "=-2.5", "=-3", "=-3"},
        {"3.0", "=true", "=3", "=3", "=3", "=3", "=3"},
        {"1e10", "=true", "=10000000000", "=10000000000", "=10000000000", "=10000000000", "=2147483647"},
        {"-1e10", "=true", "=-10000000000", "=-10000000000", "=-10000000000", "=-10000000000", "=-2147483648"},
        {"1e21", "=true", "=1E21", "=1e+21", "=1.0000000200408773e+21",
         "1E21: Attempting to convert to int64_t and type is DOUBLE", "=2147483647"},
        {"1e300", "=true", "=1E300", "=1.0000000000000001e+300", "=inf",
         "1E300: Attempting to convert to int64_t and type is DOUBLE", "=2147483647"},
        {"NaN", "=true", "=NaN", "=nan", "=nan", "NaN: Attempting to convert to int64_t and type is DOUBLE", "=0"},
        {"-Infinity", "=true", "=-Infinity", "=-inf", "=-inf",
         "-Infinity: Attempting to convert to int64_t and type is DOUBLE", "=-2147483648"},
        {"0.1", "=true", "=0.1", "=0.10000000000000001", "=0.10000000149011612", "=0", "=0"},
        {"\"abc\"", "\"abc\": Attempting to convert to bool and type is STRING", "=abc",
         "\"abc\": Attempting to convert to double and type is STRING",
         "\"abc\": Attempting to convert to double and type is STRING",
         "\"abc\": Attempting to convert to int64_t and type is STRING",
         "\"abc\": Attempting to convert to int32_t and type is STRING"},
        {"\" 7 \"", "\" 7 \": Attempting to convert to bool and type is STRING", "= 7 ", "=7", "=7", "=7", "=7"},
        {"\"4.6\"", "\"4.6\": Attempting to convert to bool and type is STRING", "=4.6", "=4.5999999999999996",
         "=4.5999999046325684", "=5", "=5"},
        {"\"1\"", "=true", "=1", "=1", "=1", "=1", "=1"},
        {"\"1e30\"", "\"1e30\": Attempting to convert to bool and type is STRING", "=1e30", "=1e+30",
         "=1.0000000150474662e+30", "\"1e30\": Attempting to convert to int64_t and type is STRING", "=2147483647"},
        {"\"-nan\"", "\"-nan\": Attempting to convert to bool and type is STRING", "=-nan", "=-nan", "=-nan",
         "\"-nan\": Attempting to convert to int64_t and type is STRING", "=0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto c = JsonContainer::parseJson(row.json);
        EXPECT_EQ(row.asBool, readAs<bool>(c));
        EXPECT_EQ(row.asString, readAs<std::string>(c));
        EXPECT_EQ(row.asDouble, readAs<double>(c));
        EXPECT_EQ(row.asFloat, readAs<float>(c));
        EXPECT_EQ(row.asLongLong, readAs<long long>(c));
        EXPECT_EQ(row.asInt, readAs<int>(c));
    }
}

TEST(JsonConvertTest, ContainerTargetIsADeepCopy) {
    auto doc = JsonContainer::parseJson(R"({"a":[1,2]})");
    auto copy = doc.getValue<JsonContainer>();
    copy["a"].insert(3);
    EXPECT_EQ(R"({"a":[1,2]})", doc.toJson());
    EXPECT_EQ(R"({"a":[1,2,3]})", copy.toJson());

    JsonContainer null;
    auto fromNull = null.getValue<JsonContainer>();
    EXPECT_EQ(JsonContainer::NULLT, fromNull.getType());
    std::move(fromNull) = JsonContainer::createJsonValue(1);
    EXPECT_EQ("null", null.toJson());
}

TEST(JsonConvertTest, FloatWidensAndNarrowsToNearest) {
    EXPECT_EQ(FLT_MAX, JsonContainer::createJsonValue(3.4028235677973362e38).getValue<float>());
    EXPECT_EQ(HUGE_VALF, JsonContainer::createJsonValue(3.4028235677973366e38).getValue<float>());
    EXPECT_EQ(-HUGE_VALF, JsonContainer::createJsonValue(-1e39).getValue<float>());
    EXPECT_EQ(0.1f, JsonContainer::createJsonValue(0.1f).getValue<float>());
}

struct TruthCase {
    std::string text;
    int expected;  // 1 true, 0 false, -1 fails
};

TEST(JsonConvertTest, TruthWords) {
    const TruthCase cases[] = {
        {" YES ", 1}, {"On", 1},  {"t", 1},     {"001", 1},   {"1", 1},      {"TRUE", 1},   {"y", 1},
        {"\t\ntrue\v\f\r", 1},    {"off", 0},   {"F", 0},     {"0", 0},      {"000", 0},    {"no", 0},
        {"N", 0},     {"false", 0}, {"faLSE  ", 0},
        {"", -1},     {"   ", -1},  {"10", -1},   {"2", -1},    {"011", -1},   {"yess", -1},  {"+1", -1},
        {"ye", -1},   {"o", -1},    {"of", -1},   {"alone", -1}, {"-1", -1},   {"1a", -1},    {"tru", -1},
        {"nope", -1}, {"t x", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        auto node = text(c.text);
        if (c.expected < 0) {
            EXPECT_EQ(node.toJson() + ": Attempting to convert to bool and type is STRING",
                      exceptionText([&] { node.getValue<bool>(); }));
        } else {
            EXPECT_EQ(c.expected == 1, node.getValue<bool>());
        }
    }
}

struct NumberCase {
    std::string text;
    double expected;  // NaN where NaN is expected
    bool ok;
};

TEST(JsonConvertTest, NumberText) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const NumberCase cases[] = {
        {"1e3", 1000, true},       {".5", 0.5, true},         {"5.", 5, true},         {"-inf", -inf, true},
        {"NaN", nan, true},        {"  +2.5e-1\t", 0.25, true}, {"Infinity", inf, true}, {"-INFINITY ", -inf, true},
        {"1e999", inf, true},      {"1e-999", 0, true},       {"0", 0, true},          {" 0 ", 0, true},
        {"007", 7, true},          {"-0", -0.0, true},
        {"0x10", 0, false},        {"12abc", 0, false},       {"1,5", 0, false},       {"", 0, false},
        {"   ", 0, false},         {"abc", 0, false},         {"+inf", 0, false},      {"- 1", 0, false},
        {"infinit", 0, false},     {"nan1", 0, false},        {"1e", 0, false},        {".", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        auto node = text(c.text);
        if (!c.ok) {
            EXPECT_EQ(node.toJson() + ": Attempting to convert to double and type is STRING",
                      exceptionText([&] { node.getValue<double>(); }));
            continue;
        }
        const double value = node.getValue<double>();
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(c.expected, value);
            EXPECT_EQ(std::signbit(c.expected), std::signbit(value));
        }
    }
}

TEST(JsonConvertTest, DefaultsApplyOnlyToNull) {
    JsonContainer null;
    EXPECT_EQ(5, null.getValue<int>(5));
    EXPECT_EQ("Attempting to access int and type is OBJECT",
              exceptionText([] { JsonContainer::createJsonObject().getValue<int>(5); }));
    EXPECT_EQ("\"abc\": Attempting to convert to int32_t and type is STRING",
              exceptionText([] { text("abc").getValue<int>(0); }));
    EXPECT_EQ(7, JsonContainer::createJsonValue(7).getValue<int>(5));

    auto object = JsonContainer::createJsonObject();
    EXPECT_EQ("fallback", object["missing"].getValue<std::string>(std::string("fallback")));
    EXPECT_EQ(1u, object.size());
    EXPECT_EQ(2.5, null.getValue<double>(2.5));
    EXPECT_EQ(2.5f, null.getValue<float>(2.5f));
    EXPECT_EQ(9LL, null.getValue<long long>(9LL));
    EXPECT_TRUE(null.getValue<bool>(true));

    auto fallback = JsonContainer::createJsonArray();
    fallback.insert(1);
    EXPECT_EQ("[1]", null.getValue<JsonContainer>(std::move(fallback)).toJson());
    EXPECT_EQ("2", JsonContainer::createJsonValue(2).getValue<JsonContainer>(JsonContainer()).toJson());
}

TEST(JsonConvertTest, Vectors) {
    EXPECT_TRUE(JsonContainer::createJsonArray().getValuesToVector<int>().empty());
    EXPECT_EQ((std::vector<int>{1, 2, 4}), JsonContainer::parseJson(R"([1,"2",3.5])").getValuesToVector<int>());
    EXPECT_EQ("Attempting to access int and type is NULLT",
              exceptionText([] { JsonContainer::parseJson("[1,null]").getValuesToVector<int>(); }));
    EXPECT_EQ("Attempt Operation  convert to vector  to non-ARRAY, myType OBJECT",
              exceptionText([] { JsonContainer::createJsonObject().getValuesToVector<int>(); }));
    EXPECT_EQ("Attempt Operation  convert to vector  to non-ARRAY, myType NULLT",
              exceptionText([] { JsonContainer().getValuesToVector<std::string>(); }));
    EXPECT_EQ((std::vector<bool>{true, false, true}),
              JsonContainer::parseJson(R"([true,"off",1])").getValuesToVector<bool>());
    EXPECT_EQ((std::vector<std::string>{"a", "1", "0.5"}),
              JsonContainer::parseJson(R"(["a",1,0.5])").getValuesToVector<std::string>());
    EXPECT_EQ((std::vector<long long>{1, -3}), JsonContainer::parseJson("[1,-2.5]").getValuesToVector<long long>());
    EXPECT_EQ((std::vector<double>{1, 0.5}), JsonContainer::parseJson("[1,0.5]").getValuesToVector<double>());
    EXPECT_EQ((std::vector<float>{1, 0.5f}), JsonContainer::parseJson("[1,0.5]").getValuesToVector<float>());

    auto source = JsonContainer::parseJson(R"([[1],{"a":2}])");
    auto handles = source.getValuesToVector<JsonContainer>();
    ASSERT_EQ(2u, handles.size());
    handles[0].insert(5);
    EXPECT_EQ("[1,5]", handles[0].toJson());
    EXPECT_EQ(R"([[1],{"a":2}])", source.toJson());
}

TEST(JsonConvertTest, Maps) {
    auto texts = JsonContainer::parseJson(R"({"n":12,"b":true,"s":"x"})").getValuesToMap<std::string>();
    EXPECT_EQ((std::unordered_map<std::string, std::string>{{"n", "12"}, {"b", "1"}, {"s", "x"}}), texts);
    EXPECT_TRUE(JsonContainer::createJsonObject().getValuesToMap<int>().empty());
    EXPECT_EQ("Attempt Operation  convert to map  to non-OBJECT, myType ARRAY",
              exceptionText([] { JsonContainer::createJsonArray().getValuesToMap<std::string>(); }));
    EXPECT_EQ("\"x\": Attempting to convert to int32_t and type is STRING",
              exceptionText([] { JsonContainer::parseJson(R"({"a":1,"b":"x"})").getValuesToMap<int>(); }));
    EXPECT_EQ((std::unordered_map<std::string, int>{{"a", 1}, {"b", 3}}),
              JsonContainer::parseJson(R"({"a":1,"b":2.5})").getValuesToMap<int>());
    auto handles = JsonContainer::parseJson(R"({"a":[1]})").getValuesToMap<JsonContainer>();
    EXPECT_EQ("[1]", handles.at("a").toJson());
    EXPECT_TRUE(JsonContainer::parseJson(R"({"a":"yes"})").getValuesToMap<bool>().at("a"));
    EXPECT_EQ(0.5, JsonContainer::parseJson(R"({"a":"0.5"})").getValuesToMap<double>().at("a"));
    EXPECT_EQ(0.5f, JsonContainer::parseJson(R"({"a":0.5})").getValuesToMap<float>().at("a"));
    EXPECT_EQ(-7LL, JsonContainer::parseJson(R"({"a":-7})").getValuesToMap<long long>().at("a"));
}

}  // namespace
