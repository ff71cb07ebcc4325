#include "wppUtils/JsonUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using utils::json::JsonContainer;

TEST(JsonUtilsTest, InPlaceFormSetsCopiesAndReplaces)
{
    auto object = JsonContainer::parseJson(R"({"keep":1,"context":"old"})");
    auto value = JsonContainer::parseJson(R"({"a":[1,2]})");
    JsonContainer& result = wppUtils::buildJsonObj(object, "context", value);
    EXPECT_EQ(&result, &object);
    // A copy: later changes to the value stay out of the object.
    value.insert("b", true);
    EXPECT_EQ(object.toJson(), R"({"context":{"a":[1,2]},"keep":1})");
    EXPECT_EQ(value.toJson(), R"({"a":[1,2],"b":true})");
}

TEST(JsonUtilsTest, InPlaceFormTakesFurtherPairs)
{
    auto object = JsonContainer::createJsonObject();
    wppUtils::buildJsonObj(object, "one", JsonContainer::createJsonArray(), "two", JsonContainer::parseJson("7"));
    EXPECT_EQ(object.toJson(), R"({"one":[],"two":7})");
}

TEST(JsonUtilsTest, NewObjectForm)
{
    auto object = wppUtils::buildJsonObj("settings", JsonContainer::parseJson(R"({"hyphen":1})"));
    EXPECT_EQ(object.toJson(), R"({"settings":{"hyphen":1}})");
}

TEST(JsonUtilsTest, TextMember)
{
    auto object = JsonContainer::parseJson(R"({"format":1})");
    wppUtils::jsonObjectInsert(object, "format", std::string("PDF"));
    wppUtils::jsonObjectInsert(object, "language", std::string(""));
    EXPECT_EQ(object.toJson(), R"({"format":"PDF","language":""})");
}

TEST(JsonUtilsTest, NotAnObjectThrows)
{
    auto array = JsonContainer::createJsonArray();
    EXPECT_THROW(wppUtils::buildJsonObj(array, "k", JsonContainer::createJsonObject()), std::exception);
    EXPECT_THROW(wppUtils::jsonObjectInsert(array, "k", std::string("v")), std::exception);
}

} // namespace
