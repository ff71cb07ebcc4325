// Insertion, indexing, assignment and key iteration.
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "utils/json/JsonContainer.h"

using utils::json::JsonContainer;

namespace {

TEST(JsonInsertTest, RefusesWrongKinds) {
    struct Case {
        std::string json;
        bool keyed;
        std::string text;
    };
    const Case cases[] = {
        {"null", false, "Attempt Operation  Insert  to non-ARRAY, myType NULLT"},
        {"null", true, "Attempt Operation  Insert  to non-OBJECT, myType NULLT"},
        {"[]", true, "Attempt Operation  Insert  to non-OBJECT, myType ARRAY"},
        {"{}", false, "Attempt Operation  Insert  to non-ARRAY, myType OBJECT"},
        {"\"s\"", false, "Attempt Operation  Insert  to non-ARRAY, myType STRING"},
        {"1", true, "Attempt Operation  Insert  to non-OBJECT, myType INT64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto target = JsonContainer::parseJson(c.json);
        auto value = JsonContainer::createJsonArray();
        EXPECT_EQ(c.text, exceptionText([&] {
                      if (c.keyed) {
                          target.insert("k", 1);
                      } else {
                          target.insert(1);
                      }
                  }));
        // Refused rvalue containers are not emptied and the target is unchanged.
        EXPECT_EQ(c.text, exceptionText([&] {
                      if (c.keyed) {
                          target.insert("k", std::move(value));
                      } else {
                          target.insert(std::move(value));
                      }
                  }));
        EXPECT_EQ("[]", value.toJson());
        EXPECT_EQ(JsonContainer::parseJson(c.json).toJson(), target.toJson());
    }
}

TEST(JsonInsertTest, AppendsEveryType) {
    auto array = JsonContainer::createJsonArray();
    array.insert(-1);
    array.insert(5LL);
    array.insert(true);
    array.insert(nullptr);
    array.insert(2.5);
    EXPECT_EQ("[-1,5,true,null,2.5]", array.toJson());
    EXPECT_EQ(5u, array.size());

    int i = 1;
    long long ll = 2;
    bool b = false;
    std::nullptr_t n = nullptr;
    float f = 0.1f;
    double d = 0.25;
    std::string s = "str";
    const char* cs = "chars";
    auto more = JsonContainer::createJsonArray();
    more.insert(i);
    more.insert(ll);
    more.insert(b);
    more.insert(n);
    more.insert(f);
    more.insert(d);
    more.insert(s);
    more.insert(cs);
    more.insert(std::move(s));
    more.insert(1.5f);
    EXPECT_EQ(R"([1,2,false,null,0.10000000149011612,0.25,"str","chars","str",1.5])", more.toJson());
    EXPECT_EQ("str", s);  // an rvalue text is copied, not moved
}

TEST(JsonInsertTest, KeyedInsertEveryType) {
    auto object = JsonContainer::createJsonObject();
    int i = 1;
    long long ll = 2;
    bool b = true;
    std::nullptr_t n = nullptr;
    float f = 0.5f;
    double d = 0.25;
    std::string s = "str";
    const char* cs = "chars";
    object.insert("i", i);
    object.insert("ll", ll);
    object.insert("b", b);
    object.insert("n", n);
    object.insert("f", f);
    object.insert("d", d);
    object.insert("s", s);
    object.insert("cs", cs);
    object.insert("s2", std::move(s));
    object.insert("r", 3);
    object.insert("r2", nullptr);
    EXPECT_EQ(R"({"b":true,"cs":"chars","d":0.25,"f":0.5,"i":1,"ll":2,"n":null,"r":3,"r2":null,"s":"str","s2":"str"})",
              object.toJson());
    EXPECT_EQ("str", s);
}

TEST(JsonInsertTest, ExistingKeyIsReplaced) {
    auto object = JsonContainer::createJsonObject();
    object.insert("a", 1);
    object.insert("a", std::string("x"));
    EXPECT_EQ(1u, object.size());
    EXPECT_EQ(JsonContainer::STRING, object["a"].getType());
}

TEST(JsonInsertTest, NullTextPointerIsRefused) {
    auto array = JsonContainer::createJsonArray();
    const char* none = nullptr;
    EXPECT_EQ("Attempting to insert a null text", exceptionText([&] { array.insert(none); }));
    EXPECT_EQ("Attempting to insert a null text", exceptionText([&] {
                  auto object = JsonContainer::createJsonObject();
                  object.insert("k", none);
              }));
    EXPECT_EQ("[]", array.toJson());
}

TEST(JsonInsertTest, ContainerArguments) {
    auto array = JsonContainer::createJsonArray();
    auto value = JsonContainer::parseJson(R"({"k":[1]})");
    array.insert(value);
    value["k"].insert(2);
    EXPECT_EQ(R"([{"k":[1]}])", array.toJson());
    EXPECT_EQ(R"({"k":[1,2]})", value.toJson());

    array.insert(std::move(value));
    EXPECT_EQ(R"([{"k":[1]},{"k":[1,2]}])", array.toJson());
    EXPECT_THROW(value.toJson(), utils::Exception);  // emptied

    auto object = JsonContainer::createJsonObject();
    auto nested = JsonContainer::parseJson(R"({"x":{"y":1}})");
    object.insert("n", nested);
    object.insert("m", std::move(nested));
    EXPECT_EQ(R"({"m":{"x":{"y":1}},"n":{"x":{"y":1}}})", object.toJson());
    EXPECT_THROW(nested.getType(), utils::Exception);
}

TEST(JsonInsertTest, SelfAndChildArguments) {
    auto array = JsonContainer::parseJson("[1]");
    array.insert(array);
    EXPECT_EQ("[1,[1]]", array.toJson());
    auto object = JsonContainer::parseJson(R"({"a":{"b":{"c":1}}})");
    object.insert("a", object["a"]["b"]);
    EXPECT_EQ(R"({"a":{"c":1}})", object.toJson());
    object.insert("self", object);
    EXPECT_EQ(R"({"a":{"c":1},"self":{"a":{"c":1}}})", object.toJson());
}

TEST(JsonInsertTest, ThroughChildHandleChangesTheDocument) {
    auto doc = JsonContainer::parseJson(R"({"list":[],"obj":{}})");
    auto list = doc["list"];
    list.insert(1);
    doc["obj"].insert("k", std::string("v"));
    EXPECT_EQ(R"({"list":[1],"obj":{"k":"v"}})", doc.toJson());
}

TEST(JsonIndexTest, MissingKeyIsAddedAsNull) {
    auto object = JsonContainer::parseJson(R"({"a":1})");
    auto missing = object["b"];
    EXPECT_EQ(JsonContainer::NULLT, missing.getType());
    EXPECT_EQ(2u, object.size());
    EXPECT_EQ(R"({"a":1,"b":null})", object.toJson());
}

TEST(JsonIndexTest, WrongKindsAreRefused) {
    struct Case {
        std::string json;
        bool byName;
        std::string text;
    };
    const Case cases[] = {
        {"[1]", true, "Attempt Operation  Access  to non-OBJECT, myType ARRAY"},
        {"{}", false, "Attempt Operation  Access  to non-ARRAY, myType OBJECT"},
        {"\"s\"", true, "Attempt Operation  Access  to non-OBJECT, myType STRING"},
        {"1", false, "Attempt Operation  Access  to non-ARRAY, myType INT64"},
        {"1.5", true, "Attempt Operation  Access  to non-OBJECT, myType DOUBLE"},
        {"true", false, "Attempt Operation  Access  to non-ARRAY, myType BOOL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto node = JsonContainer::parseJson(c.json);
        EXPECT_EQ(c.text, exceptionText([&] { c.byName ? node["x"] : node[0u]; }));
        EXPECT_EQ(c.text, exceptionText([&] {
                      auto copy = node;
                      c.byName ? std::move(copy)["x"] : std::move(copy)[0u];
                  }));
        EXPECT_EQ(JsonContainer::parseJson(c.json).toJson(), node.toJson());
    }
}

TEST(JsonIndexTest, ByPosition) {
    auto array = JsonContainer::parseJson(R"([1,"two",[3]])");
    EXPECT_EQ("\"two\"", array[1u].toJson());
    EXPECT_EQ("3", array[2u][0u].toJson());
    EXPECT_EQ(1, array[0].getValue<int>());

    auto outside = array[3u];
    EXPECT_EQ(JsonContainer::NULLT, outside.getType());
    array[3u] = JsonContainer::createJsonValue(9);
    EXPECT_EQ(3u, array.size());
    EXPECT_EQ(R"([1,"two",[3]])", array.toJson());

    // The rvalue form on an index too far drops the document.
    auto handle = array[2u];
    JsonContainer detached = std::move(handle)[7u];
    EXPECT_EQ("null", detached.contentToJson());

    array[1u] = JsonContainer::createJsonValue(2);
    EXPECT_EQ(R"([1,2,[3]])", array.toJson());
}

TEST(JsonIndexTest, NullNodesGiveDetachedNulls) {
    JsonContainer null;
    auto byName = null["a"];
    auto byIndex = null[0u];
    EXPECT_EQ(JsonContainer::NULLT, byName.getType());
    EXPECT_EQ(JsonContainer::NULLT, byIndex.getType());
    std::move(byName) = JsonContainer::createJsonValue(1);
    EXPECT_EQ("null", null.toJson());

    auto object = JsonContainer::createJsonObject();
    object["a"]["x"] = JsonContainer::createJsonValue(std::string("v"));
    EXPECT_EQ(R"({"a":"v"})", object.toJson());
}

TEST(JsonAssignTest, EditIdiomAddsAndReplaces) {
    auto object = JsonContainer::parseJson(R"({"keep":1})");
    auto value = JsonContainer::parseJson(R"({"v":[1]})");
    object["new"] = value;
    EXPECT_EQ(R"({"keep":1,"new":{"v":[1]}})", object.toJson());
    object["keep"] = std::move(value);
    EXPECT_EQ(R"({"keep":{"v":[1]},"new":{"v":[1]}})", object.toJson());
    // The assigned value stays usable and unconnected.
    value["v"].insert(2);
    EXPECT_EQ(R"({"v":[1,2]})", value.toJson());
    EXPECT_EQ(R"({"keep":{"v":[1]},"new":{"v":[1]}})", object.toJson());
}

TEST(JsonAssignTest, NamedHandleDetachesOnCopyAssignment) {
    auto request = JsonContainer::parseJson(R"({"params":{"context":{"id":1}}})");
    JsonContainer context = request["params"]["context"];
    context["name"] = JsonContainer::createJsonValue(std::string("x"));
    EXPECT_EQ(R"({"params":{"context":{"id":1,"name":"x"}}})", request.toJson());

    auto other = JsonContainer::createJsonValue(5);
    context = other;
    EXPECT_EQ("5", context.toJson());
    EXPECT_EQ("5", context.contentToJson());
    EXPECT_EQ(R"({"params":{"context":{"id":1,"name":"x"}}})", request.toJson());

    // Keeping the indexing result first and then assigning leaves the
    // document alone apart from the added null.
    auto named = request["added"];
    named = other;
    EXPECT_EQ(R"({"added":null,"params":{"context":{"id":1,"name":"x"}}})", request.toJson());

    context = context;
    EXPECT_EQ("5", context.toJson());
}

TEST(JsonAssignTest, MoveAssignment) {
    auto doc = JsonContainer::parseJson(R"({"a":{"b":1}})");
    auto a = JsonContainer::createJsonArray();
    auto b = doc["a"];
    a = std::move(b);
    EXPECT_EQ(R"({"b":1})", a.toJson());
    EXPECT_EQ(R"({"a":{"b":1}})", a.contentToJson());
    EXPECT_THROW(b.getType(), utils::Exception);
    b = JsonContainer::createJsonObject();
    EXPECT_EQ("{}", b.toJson());

    // Moving the result of indexing a named handle back into it walks down.
    auto walker = doc;
    walker = walker["a"];
    walker = walker["b"];
    EXPECT_EQ("1", walker.toJson());
}

TEST(JsonAssignTest, WriteThroughBetweenRelatives) {
    auto doc = JsonContainer::parseJson(R"({"a":{"b":{"c":1}}})");
    // A member given its own ancestor.
    doc["a"]["b"]["c"] = doc;
    EXPECT_EQ(R"({"a":{"b":{"c":{"a":{"b":{"c":1}}}}}})", doc.toJson());
    // A member given one of its own descendants.
    doc["a"] = doc["a"]["b"]["c"]["a"];
    EXPECT_EQ(R"({"a":{"b":{"c":1}}})", doc.toJson());
    // A node given itself.
    auto a = doc["a"];
    auto inner = doc["a"]["b"];
    std::move(a) = doc["a"];
    EXPECT_EQ(R"({"c":1})", inner.toJson());
    // The root given a child, through a temporary on the root.
    std::move(doc) = doc["a"];
    EXPECT_EQ(R"({"b":{"c":1}})", doc.toJson());
}

TEST(JsonIterateTest, WalksEveryKeyOnce) {
    auto empty = JsonContainer::createJsonObject();
    EXPECT_TRUE(empty.begin() == empty.end());

    auto object = JsonContainer::parseJson(R"({"x":1,"y":2,"z":3})");
    std::multiset<std::string> seen;
    for (auto it = object.begin(); it != object.end(); ++it) {
        seen.insert(*it);
    }
    EXPECT_EQ((std::multiset<std::string>{"x", "y", "z"}), seen);

    std::set<std::string> rangeFor;
    for (const std::string& key : object) {
        rangeFor.insert(key);
    }
    EXPECT_EQ(3u, rangeFor.size());
}

TEST(JsonIterateTest, PostfixAndCopies) {
    auto object = JsonContainer::parseJson(R"({"a":1,"b":2})");
    auto it = object.begin();
    const std::string first = *it;
    auto old = it++;
    EXPECT_EQ(first, *old);
    EXPECT_NE(first, *it);

    JsonContainer::KeyIterator copy(it);
    ++it;
    EXPECT_TRUE(it == object.end());
    EXPECT_FALSE(copy == object.end());
    EXPECT_NE(first, *copy);

    copy = old;
    EXPECT_EQ(first, *copy);
    ++old;
    EXPECT_EQ(first, *copy);

    // Past the end of two different objects compares equal.
    auto other = JsonContainer::createJsonObject();
    EXPECT_TRUE(object.end() == other.end());
    EXPECT_THROW(++it, utils::Exception);
    EXPECT_THROW(*it, utils::Exception);
}

TEST(JsonIterateTest, RefusesNonObjects) {
    EXPECT_EQ("Attempt Operation  Iterator  to non-OBJECT, myType ARRAY",
              exceptionText([] { JsonContainer::createJsonArray().begin(); }));
    EXPECT_EQ("Attempt Operation  Iterator  to non-OBJECT, myType NULLT",
              exceptionText([] { JsonContainer().end(); }));
}

}  // namespace
