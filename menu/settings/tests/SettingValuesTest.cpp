#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "aaMenuApp/IndexValuePairBasedSettingValue.h"
#include "aaMenuApp/MarginSettingValue.h"
#include "aaMenuApp/SingleValueBasedSettingValue.h"
#include "aaMenuApp/ToggleBasedSettingValue.h"
#include "utils/json/JsonContainer.h"

namespace {

using namespace aaMenuApp;
using psdk::presets::AaSettingType;
using utils::json::JsonContainer;

// Compared as parsed documents, so that the text's member order and number
// spelling do not matter.
std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

struct ValueCase {
    const char* name;
    std::function<std::unique_ptr<AaMenuSettingValue>()> make;
    const char* expected;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

psdk::presets::PageMargin margin(float top, float bottom, float left, float right)
{
    psdk::presets::PageMargin m;
    m.top = top;
    m.bottom = bottom;
    m.left = left;
    m.right = right;
    return m;
}

class ValueKindTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueKindTest, WritesOneMemberUnderTheReaderKey)
{
    auto value = GetParam().make();
    auto json = value->toJson();
    EXPECT_EQ(json.getType(), JsonContainer::OBJECT);
    EXPECT_EQ(json.size(), 1u);
    EXPECT_EQ(json.toJson(), canonical(GetParam().expected));
}

const ValueCase kValueCases[] = {
    {"text",
     [] { return std::make_unique<SingleValueBasedSettingValue<std::string>>(AaSettingType::FONT_ID, "fontFamily", "Bookerly"); },
     R"({"fontFamily":"Bookerly"})"},
    {"emptyText",
     [] { return std::make_unique<SingleValueBasedSettingValue<std::string>>(AaSettingType::FONT_ID, "fontFamily", ""); },
     R"({"fontFamily":""})"},
    {"boolean",
     [] { return std::make_unique<SingleValueBasedSettingValue<bool>>(AaSettingType::JUSTIFICATION_MODE, "justification", true); },
     R"({"justification":true})"},
    {"floatPair",
     [] { return std::make_unique<IndexValuePairBasedSettingValue<float>>(AaSettingType::FONT_SIZE, "fontSize", 3, 12.5f); },
     R"({"fontSize":{"index":3,"value":12.5}})"},
    {"negativeIndex",
     [] { return std::make_unique<IndexValuePairBasedSettingValue<float>>(AaSettingType::FONT_BOLDNESS, "boldness", -1, -1.0f); },
     R"({"boldness":{"index":-1,"value":-1.0}})"},
    {"intPair",
     [] { return std::make_unique<IndexValuePairBasedSettingValue<int>>(AaSettingType::CONTRAST, "contrast", 2, 40); },
     R"({"contrast":{"index":2,"value":40}})"},
    {"textPair",
     [] {
         return std::make_unique<IndexValuePairBasedSettingValue<std::string>>(AaSettingType::PAGE_ORIENTATION_MODE,
                                                                               "orientation", 1, "landscape");
     },
     R"({"orientation":{"index":1,"value":"landscape"}})"},
    {"margin",
     [] {
         return std::make_unique<MarginSettingValue>(AaSettingType::PAGE_MARGIN_MODE, "margin", 1,
                                                     margin(12.9f, 30.2f, 24.0f, 24.7f));
     },
     R"({"margin":{"top":12,"left":24,"bottom":30,"right":24,"index":1}})"},
    {"marginTowardZero",
     [] {
         return std::make_unique<MarginSettingValue>(AaSettingType::PAGE_MARGIN_MODE_PDF, "margin", 0,
                                                     margin(-0.5f, 99.99f, -7.9f, 0.0f));
     },
     R"({"margin":{"top":0,"left":-7,"bottom":99,"right":0,"index":0}})"},
    {"toggleOn", [] { return std::make_unique<ToggleBasedSettingValue>(AaSettingType::HYPHENATION, "hyphen", 1); },
     R"({"hyphen":true})"},
    {"toggleTwo", [] { return std::make_unique<ToggleBasedSettingValue>(AaSettingType::HYPHENATION, "hyphen", 2); },
     R"({"hyphen":true})"},
    {"toggleHighBits",
     [] { return std::make_unique<ToggleBasedSettingValue>(AaSettingType::GLOSSA, "glossa", 1LL << 32); },
     R"({"glossa":true})"},
    {"toggleOff", [] { return std::make_unique<ToggleBasedSettingValue>(AaSettingType::GLOSSA, "glossa", 0); },
     R"({"glossa":false})"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ValueKindTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(SettingValueTest, FloatIsWidenedNotRounded)
{
    IndexValuePairBasedSettingValue<float> value(AaSettingType::FONT_SIZE, "fontSize", 0, 1.1f);
    auto json = value.toJson();
    auto stored = json["fontSize"]["value"];
    EXPECT_EQ(stored.getType(), JsonContainer::DOUBLE);
    EXPECT_EQ(stored.getValue<double>(), static_cast<double>(1.1f));
    EXPECT_NE(stored.getValue<double>(), 1.1);
}

TEST(SettingValueTest, MarginsAreIntegers)
{
    MarginSettingValue value(AaSettingType::PAGE_MARGIN_MODE, "margin", 2, margin(1.5f, 2.5f, 3.5f, 4.5f));
    auto json = value.toJson();
    for (const char* side : {"top", "left", "bottom", "right", "index"}) {
        EXPECT_EQ(json["margin"][side].getType(), JsonContainer::INT64) << side;
    }
}

TEST(SettingValueTest, EachCallMakesANewDocument)
{
    ToggleBasedSettingValue value(AaSettingType::PINYIN, "pinyin", 1);
    auto first = value.toJson();
    first.insert("extra", true);
    EXPECT_EQ(value.toJson().toJson(), R"({"pinyin":true})");
}

} // namespace
