#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonDocument.h"
#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"

using pndk::format::JsonArray;
using pndk::format::JsonDocument;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

TEST(JsonWrappers, ParsingFallsBackToEmptyContainers)
{
    const struct {
        const char* text;
        const char* object;  // compact text of JsonObject(text)
        const char* array;   // compact text of JsonArray(text)
        bool document;       // JsonDocument(text).Valid()
    } cases[] = {
        {"{\"a\":1}", "{\"a\":1}", "[]", true},
        {"[1,2]", "{}", "[1,2]", true},
        {"[1,2] x", "{}", "[]", false},
        {"{\"a\":", "{}", "[]", false},
        {"  {\"a\" : [ true ] }  ", "{\"a\":[true]}", "[]", true},
        {"\"text\"", "{}", "[]", true},
        {"", "{}", "[]", false},
        {"nul", "{}", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonObject(c.text).Serialize(false), c.object);
        EXPECT_EQ(JsonObject(std::string(c.text)).Serialize(false), c.object);
        EXPECT_EQ(JsonArray(c.text).Serialize(false), c.array);
        EXPECT_EQ(JsonDocument(c.text).Valid(), c.document);
    }
    EXPECT_TRUE(JsonObject(static_cast<const char*>(nullptr)).Valid());
    EXPECT_TRUE(JsonArray(static_cast<const char*>(nullptr)).Valid());
    EXPECT_FALSE(JsonDocument(static_cast<const char*>(nullptr)).Valid());
    // A std::string is read up to its first NUL.
    EXPECT_EQ(JsonArray(std::string("[1]\0junk", 8)).Serialize(false), "[1]");
}

TEST(JsonWrappers, TypedReaders)
{
    const JsonArray values("[2.9, -2.9, 1e12, -1e12, 5, \"5\", true, false, null, [], {}]");
    const struct {
        int index;
        int integer;
        double number;
        const char* text;
        bool boolean;
    } cases[] = {
        {0, 2, 2.9, "", false},
        {1, -2, -2.9, "", false},
        {2, INT_MAX, 1e12, "", false},
        {3, INT_MIN, -1e12, "", false},
        {4, 5, 5.0, "", false},
        {5, 0, 0.0, "5", false},
        {6, 0, 0.0, "", true},
        {7, 0, 0.0, "", false},
        {8, 0, 0.0, "", false},
        {9, 0, 0.0, "", false},
        {10, 0, 0.0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const JsonValue value = values.At(c.index);
        EXPECT_TRUE(value.Valid());
        EXPECT_EQ(value.ToInteger(), c.integer);
        EXPECT_DOUBLE_EQ(value.ToDouble(), c.number);
        EXPECT_EQ(value.ToString(), c.text);
        EXPECT_EQ(value.ToBoolean(), c.boolean);
    }
    EXPECT_TRUE(values.At(8).IsNull());
    EXPECT_TRUE(values.At(9).IsArray());
    EXPECT_TRUE(values.At(10).IsObject());
    EXPECT_TRUE(JsonValue().IsNull());
    EXPECT_TRUE(JsonValue(7).IsNumber());
    EXPECT_TRUE(JsonValue(std::string("s")).IsString());
    EXPECT_FALSE(JsonValue(static_cast<const char*>(nullptr)).Valid());
}

TEST(JsonWrappers, Lookup)
{
    const JsonObject object("{\"font\":\"Sans\",\"a\":1,\"a\":2}");
    EXPECT_EQ(object.Get("Font").ToString(), "Sans");
    EXPECT_TRUE(object.Has("FONT"));
    EXPECT_TRUE(object.Has(std::string("font")));
    EXPECT_EQ(object["a"].ToInteger(), 1);
    EXPECT_EQ(object.Size(), 3);
    EXPECT_EQ(object.Keys(), (std::vector<std::string>{"font", "a", "a"}));

    const JsonValue missing = object.Get("missing");
    EXPECT_TRUE(missing.Valid());
    EXPECT_TRUE(missing.IsNull());
    EXPECT_EQ(missing.ToString(), "");
    EXPECT_EQ(missing.ToInteger(), 0);
    EXPECT_FALSE(missing.ToBoolean());
    EXPECT_FALSE(object.Has(static_cast<const char*>(nullptr)));

    const JsonArray empty;
    EXPECT_TRUE(empty.Front().IsNull());
    EXPECT_TRUE(empty.Back().IsNull());
    const JsonArray three("[1,2,3]");
    EXPECT_EQ(three.Front().ToInteger(), 1);
    EXPECT_EQ(three.Back().ToInteger(), 3);
    EXPECT_EQ(three[1].ToInteger(), 2);
    for (int index : {-1, 3, INT_MAX}) {
        EXPECT_FALSE(three.ValidIndex(index));
        EXPECT_TRUE(three.At(index).IsNull());
    }
}

TEST(JsonWrappers, ArrayMutators)
{
    JsonArray array;
    EXPECT_FALSE(array.Insert(0, JsonValue(1)));
    EXPECT_TRUE(array.Empty());
    EXPECT_TRUE(array.Append(JsonValue(1)));
    EXPECT_FALSE(array.Insert(array.Size(), JsonValue(9)));
    EXPECT_TRUE(array.Append(JsonValue(3)));

    const struct {
        const char* step;
        bool result;
        const char* after;
    } steps[] = {
        {"insert 1", true, "[1,2,3]"},
        {"insert 0", true, "[0,1,2,3]"},
        {"replace 3", true, "[0,1,2,\"three\"]"},
        {"replace 4", false, "[0,1,2,\"three\"]"},
        {"remove 0", true, "[1,2,\"three\"]"},
        {"remove -1", false, "[1,2,\"three\"]"},
        {"append obj", true, "[1,2,\"three\",{\"k\":true}]"},
        {"clear", true, "[]"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const std::string step = s.step;
        bool result = true;
        if (step == "insert 1")
            result = array.Insert(1, JsonValue(2));
        else if (step == "insert 0")
            result = array.Insert(0, JsonValue(0));
        else if (step == "replace 3")
            result = array.Replace(3, JsonValue("three"));
        else if (step == "replace 4")
            result = array.Replace(4, JsonValue("four"));
        else if (step == "remove 0")
            result = array.Remove(0);
        else if (step == "remove -1")
            result = array.Remove(-1);
        else if (step == "append obj")
            result = array.Append(JsonValue(JsonObject("{\"k\":true}")));
        else if (step == "clear")
            array.Clear();
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(array.Serialize(false), s.after);
    }

    JsonArray invalid(nullptr, false);
    EXPECT_FALSE(invalid.Append(JsonValue(1)));
    EXPECT_FALSE(invalid.Insert(0, JsonValue(1)));
    EXPECT_TRUE(invalid.Empty());
    EXPECT_EQ(invalid.Size(), 0);
    invalid.Clear();
}

TEST(JsonWrappers, ObjectSetAndRemove)
{
    const struct {
        const char* start;
        const char* key;
        const char* after_set;     // after Set(key, 9)
        int got;                   // Get(key) afterwards
        const char* after_remove;  // after Remove(key) on the start text
        bool removed;
    } cases[] = {
        {"{\"a\":1,\"b\":2}", "a", "{\"a\":9,\"b\":2}", 9, "{\"b\":2}", true},
        {"{\"a\":1,\"b\":2}", "c", "{\"a\":1,\"b\":2,\"c\":9}", 9, "{\"a\":1,\"b\":2}", false},
        {"{\"Font\":1,\"b\":2}", "font", "{\"font\":9,\"b\":2}", 9, "{\"b\":2}", true},
        {"{\"Font\":1,\"font\":2}", "font", "{\"Font\":1,\"font\":9}", 1, "{\"Font\":1}", true},
        {"{\"a\":1,\"a\":2}", "a", "{\"a\":9,\"a\":2}", 9, "{\"a\":2}", true},
        {"{}", "a", "{\"a\":9}", 9, "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " key " + c.key);
        JsonObject set(c.start);
        EXPECT_TRUE(set.Set(c.key, JsonValue(9)));
        EXPECT_EQ(set.Serialize(false), c.after_set);
        EXPECT_EQ(set.Get(std::string(c.key)).ToInteger(), c.got);

        JsonObject removed(c.start);
        EXPECT_EQ(removed.Remove(std::string(c.key)), c.removed);
        EXPECT_EQ(removed.Serialize(false), c.after_remove);
    }

    JsonObject invalid(nullptr, false);
    EXPECT_FALSE(invalid.Set("a", JsonValue(1)));
    EXPECT_FALSE(invalid.Remove("a"));
    JsonObject object;
    EXPECT_FALSE(object.Set(static_cast<const char*>(nullptr), JsonValue(1)));
    JsonValue moved_from(1);
    JsonValue taker(std::move(moved_from));
    EXPECT_FALSE(object.Set("a", moved_from));
    EXPECT_TRUE(object.Empty());
}

TEST(JsonWrappers, ValuesPassedInAreCopied)
{
    JsonObject object;
    JsonValue text("v");
    EXPECT_TRUE(object.Set("k", std::move(text)));
    EXPECT_EQ(text.ToString(), "v");

    // Setting a member to a view of itself, or a container into itself.
    EXPECT_TRUE(object.Set("k", object.Get("k")));
    EXPECT_TRUE(object.Set("self", object.ToValue()));
    EXPECT_EQ(object.Serialize(false), "{\"k\":\"v\",\"self\":{\"k\":\"v\"}}");

    JsonArray array("[1]");
    EXPECT_TRUE(array.Append(array.ToValue()));
    EXPECT_TRUE(array.Replace(0, array.At(1)));
    EXPECT_EQ(array.Serialize(false), "[[1],[1]]");
}

TEST(JsonWrappers, ViewsAndCopies)
{
    JsonObject object("{\"list\":[1,2],\"inner\":{\"x\":1}}");

    // A view changes the tree it came from; a copy does not.
    JsonArray view = object.Get("list").InspectArray();
    EXPECT_TRUE(view.Append(JsonValue(3)));
    JsonArray copy = object.Get("list").ToArray(false);
    EXPECT_TRUE(copy.Append(JsonValue(4)));
    EXPECT_EQ(object.Serialize(false), "{\"list\":[1,2,3],\"inner\":{\"x\":1}}");
    EXPECT_EQ(copy.Serialize(false), "[1,2,3,4]");

    // Wrong types give fresh empty containers.
    EXPECT_EQ(object.Get("inner").InspectArray().Serialize(false), "[]");
    EXPECT_EQ(object.Get("list").ToObject(true).Serialize(false), "{}");
    EXPECT_EQ(object.Size(), 2);

    // Detaching takes the member out without copying.
    const JsonValue inner = object.Get("inner");
    JsonObject taken = inner.ToObject(true);
    EXPECT_EQ(taken.Serialize(false), "{\"x\":1}");
    EXPECT_FALSE(object.Has("inner"));
    // Detaching the same view again copies instead.
    JsonObject again = inner.ToObject(true);
    EXPECT_EQ(again.Serialize(false), "{\"x\":1}");
    EXPECT_EQ(object.Size(), 1);

    JsonArray nested("[[1],[2],3]");
    JsonArray first = nested.At(0).ToArray(true);
    EXPECT_EQ(nested.Size(), 2);
    EXPECT_EQ(first.Serialize(false), "[1]");
    // Without a parent a value is always copied.
    JsonArray whole = nested.ToValue().ToArray(true);
    EXPECT_EQ(nested.Size(), 2);
    EXPECT_EQ(whole.Serialize(false), "[[2],3]");
}

TEST(JsonWrappers, CopyMoveAndAssignment)
{
    JsonObject object("{\"a\":1}");
    object = object;
    EXPECT_EQ(object.Serialize(false), "{\"a\":1}");

    JsonValue value(5);
    const JsonValue& same = value;
    value = same;
    EXPECT_EQ(value.ToInteger(), 5);

    JsonObject moved(std::move(object));
    EXPECT_FALSE(object.Valid());
    EXPECT_FALSE(object.Empty());
    EXPECT_EQ(object.Serialize(false), "");
    JsonArray array("[1]");
    JsonArray taker(std::move(array));
    EXPECT_TRUE(array.Empty());
    EXPECT_FALSE(array.Valid());

    // Move assignment hands the target's remaining state to the source.
    JsonArray target("[9]");
    JsonArray borrowed(taker.ToValue().InspectArray());
    target = std::move(borrowed);
    EXPECT_EQ(target.Serialize(false), "[1]");
    EXPECT_FALSE(borrowed.Valid());
    target.Delete();
    EXPECT_EQ(taker.Serialize(false), "[1]") << "a borrowing wrapper deletes nothing";

    JsonObject assigned;
    assigned = moved;
    EXPECT_TRUE(assigned.Set("b", JsonValue(true)));
    EXPECT_EQ(moved.Serialize(false), "{\"a\":1}");

    JsonValue from_container(moved);
    EXPECT_TRUE(from_container.IsObject());
    JsonValue view = moved.Get("a");
    JsonValue held(std::move(view));
    EXPECT_EQ(held.ToInteger(), 1);
    EXPECT_FALSE(view.Valid());
}

TEST(JsonWrappers, Documents)
{
    EXPECT_FALSE(JsonDocument() == JsonDocument());
    EXPECT_TRUE(JsonDocument() != JsonDocument());
    EXPECT_TRUE(JsonDocument("{\"a\":1,\"b\":[1,2]}") == JsonDocument("{\"b\":[1,2],\"a\":1}"));
    EXPECT_FALSE(JsonDocument("{\"a\":1}") == JsonDocument("{\"A\":1}"));
    EXPECT_FALSE(JsonDocument("[1,2]") == JsonDocument("[2,1]"));
    EXPECT_TRUE(JsonDocument("3") == JsonDocument("3.0"));

    const JsonDocument invalid;
    EXPECT_TRUE(invalid.ToValue().IsNull());
    EXPECT_EQ(invalid.Serialize(false), "");

    JsonValue value(JsonArray("[1]"));
    const JsonDocument copied(value);
    const JsonDocument taken(std::move(value));
    EXPECT_FALSE(value.Valid());
    EXPECT_TRUE(copied == taken);
    EXPECT_EQ(taken.ToValue().Serialize(false), "[1]");

    JsonDocument assigned;
    assigned = taken;
    JsonDocument moved;
    moved = std::move(assigned);
    EXPECT_EQ(moved.Serialize(false), "[1]");
    EXPECT_FALSE(assigned.Valid());
}

TEST(JsonWrappers, Serialize)
{
    EXPECT_EQ(JsonObject().Serialize(false), "{}");
    EXPECT_EQ(JsonObject(pndk::format::kEmptyJsonObject).Serialize(false), "{}");
    EXPECT_TRUE(JsonObject().Empty());
    EXPECT_EQ(JsonArray(nullptr, false).Serialize(true), "");
    EXPECT_EQ(JsonValue(nullptr, nullptr).Serialize(true), "");
    EXPECT_EQ(JsonObject("{\"a\":[1,2]}").Serialize(true), "{\n\t\"a\":\t[1, 2]\n}");

    // A string ending in a backslash must not change how the strings after
    // it are written.
    const char* text = "[\"a\\\\\",\" b /* c */ d\",\"x\\\\\\\"y\"]";
    EXPECT_EQ(JsonArray(text).Serialize(false), text);
    EXPECT_EQ(JsonArray(text).At(1).ToString(), " b /* c */ d");
}

TEST(JsonWrappers, WrapsGivenNodes)
{
    cJSON* node = cJSON_Parse("{\"k\":[true]}");
    {
        JsonObject borrowed(node, false);
        EXPECT_TRUE(borrowed.Get("k").IsArray());
    }
    JsonObject owner(node, true);
    JsonValue element(cJSON_GetArrayItem(cJSON_GetObjectItem(node, "k"), 0), cJSON_GetObjectItem(node, "k"));
    EXPECT_TRUE(element.ToBoolean());
    EXPECT_EQ(JsonArray(cJSON_GetObjectItem(node, "k"), false).Size(), 1);
    EXPECT_TRUE(JsonObject(cJSON_GetObjectItem(node, "k"), false).Keys().empty());
}
