#include "SettingJsonReaders.h"

#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonObject;

// The value of member "v" of a one-member object; "absent" reads a member
// that is not there.
class JsonCase {
public:
    explicit JsonCase(const std::string& valueText)
        : holder_(valueText == "absent" ? std::string("{}") : "{\"v\": " + valueText + "}")
    {
    }
    pndk::format::JsonValue Value() const { return holder_.Get("v"); }

private:
    JsonObject holder_;
};

TEST(SettingJsonReadersTest, RgbaColorReadsNumbersAndMarksWhatIsMissing)
{
    struct Case {
        const char* json;
        RgbaColor expected;
    };
    const Case cases[] = {
        {"{\"r\": 90, \"g\": 185, \"b\": 230}", {90, 185, 230, -1.0f}},
        {"{\"r\": 1, \"g\": 2, \"b\": 3, \"a\": 0.5}", {1, 2, 3, 0.5f}},
        {"{\"r\": \"90\"}", {0, -1, -1, -1.0f}},
        {"{\"r\": null, \"g\": true, \"a\": \"x\"}", {-1, 0, -1, 0.0f}},
        {"{\"R\": 7}", {7, -1, -1, -1.0f}},
        {"null", {-1, -1, -1, -1.0f}},
        {"absent", {-1, -1, -1, -1.0f}},
        {"[1, 2, 3]", {-1, -1, -1, -1.0f}},
        {"\"red\"", {-1, -1, -1, -1.0f}},
        {"{\"a\": 1e300}", {-1, -1, -1, std::numeric_limits<float>::infinity()}},
    };
    for (const Case& c : cases) {
        const RgbaColor color = RgbaColorFromJson(JsonCase(c.json).Value());
        EXPECT_EQ(color.r, c.expected.r) << c.json;
        EXPECT_EQ(color.g, c.expected.g) << c.json;
        EXPECT_EQ(color.b, c.expected.b) << c.json;
        EXPECT_FLOAT_EQ(color.a, c.expected.a) << c.json;
    }
}

TEST(SettingJsonReadersTest, FloatRangeReadsEachBoundLikeAnOpacity)
{
    struct Case {
        const char* json;
        FloatRange expected;
    };
    const Case cases[] = {
        {"{\"default\": 0.65, \"lower_bound\": 0.2, \"upper_bound\": 1.0}", {0.65f, 0.2f, 1.0f}},
        {"null", {-1.0f, -1.0f, -1.0f}},
        {"{\"default\": \"x\", \"upper_bound\": null}", {0.0f, -1.0f, -1.0f}},
        {"{}", {-1.0f, -1.0f, -1.0f}},
        {"7", {-1.0f, -1.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        const FloatRange range = FloatRangeFromJson(JsonCase(c.json).Value());
        EXPECT_FLOAT_EQ(range.default_value, c.expected.default_value) << c.json;
        EXPECT_FLOAT_EQ(range.lower_bound, c.expected.lower_bound) << c.json;
        EXPECT_FLOAT_EQ(range.upper_bound, c.expected.upper_bound) << c.json;
    }
}

TEST(SettingJsonReadersTest, ReadingProgressModeIsInvalidUnlessATextNamesIt)
{
    struct Case {
        const char* json;
        ReadingProgressModeType expected;
    };
    const Case cases[] = {
        {"\"TIME_LEFT_IN_CHAPTER\"", ReadingProgressModeType::TIME_LEFT_IN_CHAPTER},
        {"\"none\"", ReadingProgressModeType::NONE},
        {"4", ReadingProgressModeType::INVALID},
        {"null", ReadingProgressModeType::INVALID},
        {"absent", ReadingProgressModeType::INVALID},
        {"\"Location\"", ReadingProgressModeType::INVALID},
        {"{\"LOCATION\": 1}", ReadingProgressModeType::INVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadingProgressModeTypeFromJson(JsonCase(c.json).Value()), c.expected) << c.json;
    }
}

TEST(SettingJsonReadersTest, PresetTypeValueIsTheMemberNamedAfterTheBuiltInType)
{
    const JsonObject variant(R"({"DEFAULT": 3, "COMPACT": {"x": 1}, "low_vision": 7, "": 9})");
    struct Case {
        int builtIn;
        bool isNull;
        int integer;
    };
    const Case cases[] = {
        {1, false, 3},  // DEFAULT
        {5, false, 7},  // LOW_VISION, matched without regard to case
        {3, true, 0},   // STANDARD is not there
        {0, true, 0},   // INVALID is not there
        {6, false, 9},  // out of range: the empty name
    };
    for (const Case& c : cases) {
        const pndk::format::JsonValue value = GetPresetTypeValue(variant, static_cast<BuiltInType>(c.builtIn));
        EXPECT_EQ(value.IsNull(), c.isNull) << c.builtIn;
        if (!c.isNull) {
            EXPECT_EQ(value.ToInteger(), c.integer) << c.builtIn;
        }
    }
    // A view onto the member, not a copy.
    const pndk::format::JsonValue compact = GetPresetTypeValue(variant, BuiltInType::COMPACT);
    ASSERT_TRUE(compact.IsObject());
    EXPECT_EQ(compact.InspectObject().Get("x").ToInteger(), 1);
}

} // namespace
} // namespace presets
} // namespace psdk
