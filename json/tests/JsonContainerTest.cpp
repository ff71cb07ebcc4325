// Handle model, factories, kinds and sizes.
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "utils/json/JsonContainer.h"

using utils::json::JsonContainer;

namespace {

TEST(JsonContainerTest, TypeNumbersAreFixed) {
    EXPECT_EQ(0, JsonContainer::NULLT);
    EXPECT_EQ(1, JsonContainer::ARRAY);
    EXPECT_EQ(2, JsonContainer::BOOL);
    EXPECT_EQ(3, JsonContainer::DOUBLE);
    EXPECT_EQ(4, JsonContainer::INT64);
    EXPECT_EQ(5, JsonContainer::OBJECT);
    EXPECT_EQ(6, JsonContainer::STRING);
    const char* names[] = {"NULLT", "ARRAY", "BOOL", "DOUBLE", "INT64", "OBJECT", "STRING"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(names[i], JsonContainer::typeToString(static_cast<JsonContainer::Type>(i)));
    }
    EXPECT_EQ("Unknown JsonContainer type 9",
              exceptionText([] { JsonContainer::typeToString(static_cast<JsonContainer::Type>(9)); }));
}

TEST(JsonContainerTest, DefaultIsNull) {
    JsonContainer c;
    EXPECT_EQ(JsonContainer::NULLT, c.getType());
    EXPECT_EQ("null", c.toJson());
    EXPECT_FALSE(c.isValue());
    EXPECT_EQ("Attempting to measure size of unsupported type and my type is NULLT",
              exceptionText([&] { c.size(); }));
}

TEST(JsonContainerTest, EmptyContainers) {
    auto array = JsonContainer::createJsonArray();
    auto object = JsonContainer::createJsonObject();
    EXPECT_EQ("[]", array.toJson());
    EXPECT_EQ("{}", object.toJson());
    EXPECT_EQ(0u, array.size());
    EXPECT_EQ(0u, object.size());
    EXPECT_EQ(JsonContainer::ARRAY, array.getType());
    EXPECT_EQ(JsonContainer::OBJECT, object.getType());
}

TEST(JsonContainerTest, CreateJsonValue) {
    auto minusOne = JsonContainer::createJsonValue(-1);
    EXPECT_EQ(JsonContainer::INT64, minusOne.getType());
    EXPECT_EQ("-1", minusOne.toJson());
    EXPECT_EQ("9223372036854775807", JsonContainer::createJsonValue(9223372036854775807LL).toJson());
    EXPECT_EQ("0.10000000149011612", JsonContainer::createJsonValue(0.1f).toJson());
    auto two = JsonContainer::createJsonValue(2.0);
    EXPECT_EQ(JsonContainer::DOUBLE, two.getType());
    EXPECT_EQ("2", two.toJson());
    EXPECT_EQ(JsonContainer::INT64, JsonContainer::parseJson(two.toJson()).getType());
    EXPECT_EQ("true", JsonContainer::createJsonValue(true).toJson());
    EXPECT_EQ(JsonContainer::BOOL, JsonContainer::createJsonValue(false).getType());

    auto accented = JsonContainer::createJsonValue(std::string("\xC3\xA9"));
    EXPECT_EQ(JsonContainer::STRING, accented.getType());
    EXPECT_EQ(2u, accented.size());
    EXPECT_EQ("\"\xC3\xA9\"", accented.toJson());
    EXPECT_EQ("\"a\\u0001/\"", JsonContainer::createJsonValue(std::string("a\x01/")).toJson());
}

TEST(JsonContainerTest, SizeOfScalarsThrows) {
    EXPECT_EQ("Attempting to measure size of unsupported type and my type is INT64",
              exceptionText([] { JsonContainer::createJsonValue(1).size(); }));
    EXPECT_EQ("Attempting to measure size of unsupported type and my type is BOOL",
              exceptionText([] { JsonContainer::createJsonValue(true).size(); }));
    EXPECT_EQ("Attempting to measure size of unsupported type and my type is DOUBLE",
              exceptionText([] { JsonContainer::createJsonValue(1.5).size(); }));
}

TEST(JsonContainerTest, AssertOperationAllowed) {
    EXPECT_NO_THROW(JsonContainer::assertOperationAllowed(" Insert ", JsonContainer::ARRAY, JsonContainer::ARRAY));
    EXPECT_EQ("Attempt Operation  Insert  to non-ARRAY, myType OBJECT", exceptionText([] {
                  JsonContainer::assertOperationAllowed(" Insert ", JsonContainer::ARRAY, JsonContainer::OBJECT);
              }));
}

TEST(JsonContainerTest, MemberHandleTextAndDocumentText) {
    auto doc = JsonContainer::parseJson(R"({"a":{"b":[1,2]},"c":"x"})");
    auto member = doc["a"];
    EXPECT_EQ(R"({"b":[1,2]})", member.toJson());
    EXPECT_EQ(R"({"a":{"b":[1,2]},"c":"x"})", member.contentToJson());

    JsonContainer copy(member);
    EXPECT_EQ(R"({"b":[1,2]})", copy.contentToJson());
    copy["b"].insert(3);
    copy["new"] = JsonContainer::createJsonValue(1);
    EXPECT_EQ(R"({"b":[1,2,3],"new":1})", copy.toJson());
    EXPECT_EQ(R"({"a":{"b":[1,2]},"c":"x"})", doc.toJson());
}

TEST(JsonContainerTest, ChildHandleKeepsDocumentAlive) {
    JsonContainer child;
    {
        auto doc = JsonContainer::parseJson(R"({"a":{"b":"deep"}})");
        child = doc["a"]["b"];
    }
    EXPECT_EQ("\"deep\"", child.toJson());
    EXPECT_EQ(R"({"a":{"b":"deep"}})", child.contentToJson());
}

TEST(JsonContainerTest, HandlesOnOneDocumentSeeEachOthersChanges) {
    auto doc = JsonContainer::parseJson(R"({"a":[]})");
    auto list = doc["a"];
    list.insert(1);
    EXPECT_EQ(R"({"a":[1]})", doc.toJson());
    doc["a"].insert(2);
    EXPECT_EQ("[1,2]", list.toJson());
}

TEST(JsonContainerTest, MoveConstructionTakesTheNode) {
    auto doc = JsonContainer::parseJson(R"({"a":1})");
    auto member = doc["a"];
    JsonContainer moved(std::move(member));
    EXPECT_EQ("1", moved.toJson());
    EXPECT_EQ(R"({"a":1})", moved.contentToJson());
    moved = JsonContainer::createJsonValue(std::string("changed"));
    EXPECT_EQ(R"({"a":1})", doc.toJson());
}

TEST(JsonContainerTest, SharingConstructorSharesTheRecord) {
    auto doc = JsonContainer::parseJson(R"({"a":{"b":2}})");
    auto details = std::make_shared<utils::json::ImplDetails>();
    details->root = std::make_shared<nlohmann::json>();
    details->node = details->root.get();
    JsonContainer first(details);
    JsonContainer second(details);
    first = doc;  // re-points the shared record
    EXPECT_EQ(R"({"a":{"b":2}})", second.toJson());
}

TEST(JsonContainerTest, EmptiedHandleRefusesEverythingButMoveAssignment) {
    auto a = JsonContainer::createJsonArray();
    JsonContainer b(std::move(a));
    const std::string emptied = "Operation on an emptied JsonContainer";
    EXPECT_EQ(emptied, exceptionText([&] { a.getType(); }));
    EXPECT_EQ(emptied, exceptionText([&] { a.toJson(); }));
    EXPECT_EQ(emptied, exceptionText([&] { a.size(); }));
    EXPECT_EQ(emptied, exceptionText([&] { a.insert(1); }));
    EXPECT_EQ(emptied, exceptionText([&] { a.getValue<int>(); }));
    EXPECT_EQ(emptied, exceptionText([&] { a["x"]; }));
    EXPECT_EQ(emptied, exceptionText([&] { a.begin(); }));
    EXPECT_EQ(emptied, exceptionText([&] { JsonContainer copy(a); }));
    EXPECT_EQ(emptied, exceptionText([&] { b.insert(a); }));
    EXPECT_EQ(emptied, exceptionText([&] {
                  JsonContainer target;
                  std::move(target) = a;
              }));
    // A copy into an emptied handle is refused too, and leaves it emptied.
    EXPECT_EQ(emptied, exceptionText([&] { a = b; }));
    EXPECT_EQ(emptied, exceptionText([&] { a.getType(); }));
    EXPECT_EQ("[]", b.toJson());

    // Only a move assignment makes it usable again.
    a = JsonContainer::createJsonValue(3);
    EXPECT_EQ("3", a.toJson());
}

}  // namespace
