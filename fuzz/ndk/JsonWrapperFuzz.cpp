// Any bytes go to the kit's JSON wrappers as text (they read it up to its
// first NUL): as a document, an object and an array. What parses is read
// through every reader, edited through every mutator on copies, and written
// back; compact text must read back, and from the second round on give the
// same text again. Nothing here may throw: the wrappers report by results.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonDocument.h"
#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"

using pndk::format::JsonArray;
using pndk::format::JsonDocument;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

namespace {

// Element and member access walks a list, so wide containers are read only
// in part; what is skipped is covered by the same code on the first ones.
constexpr int kReadLimit = 64;

void read(const JsonValue& value, int depth);

void readArray(const JsonArray& array, int depth) {
    FUZZ_CHECK(array.Valid(), "an inspected array is valid");
    const int size = array.Size();
    FUZZ_CHECK(array.Empty() == (size == 0), "Empty agrees with Size");
    FUZZ_CHECK(!array.ValidIndex(size) && !array.ValidIndex(-1), "indexes stop at the ends");
    FUZZ_CHECK(array.At(size).IsNull(), "past the end reads as null");
    for (int i = 0; i < std::min(size, kReadLimit); ++i) {
        read(array.At(i), depth + 1);
    }
}

void readObject(const JsonObject& object, int depth) {
    FUZZ_CHECK(object.Valid(), "an inspected object is valid");
    const std::vector<std::string> keys = object.Keys();
    FUZZ_CHECK(static_cast<int>(keys.size()) == object.Size(), "Keys lists every member");
    for (std::size_t i = 0; i < std::min<std::size_t>(keys.size(), kReadLimit); ++i) {
        FUZZ_CHECK(object.Has(keys[i]), "a listed key is there");
        read(object.Get(keys[i]), depth + 1);
    }
}

void read(const JsonValue& value, int depth) {
    FUZZ_CHECK(value.Valid(), "a reached value is valid");
    (void)value.ToBoolean();
    (void)value.ToDouble();
    (void)value.ToInteger();
    (void)value.ToString();
    if (value.IsArray()) {
        readArray(value.InspectArray(), depth);
    } else if (value.IsObject()) {
        readObject(value.InspectObject(), depth);
    }
}

// The text of a document, read back: the first round may normalise (an
// overflowing number is written as null), later rounds must not.
void checkRoundTrip(const std::string& first) {
    JsonDocument again(first);
    FUZZ_CHECK(again.Valid(), "compact text reads back");
    const std::string second = again.Serialize(false);
    FUZZ_CHECK(JsonDocument(second).Serialize(false) == second, "the second round gives the same text");
}

void editObject(const JsonObject& source) {
    JsonObject object(source);
    const std::vector<std::string> keys = object.Keys();
    for (std::size_t i = 0; i < std::min<std::size_t>(keys.size(), kReadLimit); ++i) {
        const std::string& key = keys[i];
        // Set copies the value before it replaces the member it came from.
        FUZZ_CHECK(object.Set(key, object.Get(key)), "Set on a valid object succeeds");
        JsonValue member = object.Get(key);
        if (member.IsObject()) {
            JsonObject taken = member.ToObject(true);
            FUZZ_CHECK(taken.Valid(), "a detached member is an object");
            FUZZ_CHECK(object.Set(key, taken.ToValue()), "a detached member goes back");
        } else if (member.IsArray()) {
            JsonArray taken = member.ToArray(true);
            FUZZ_CHECK(taken.Valid(), "a detached member is an array");
            FUZZ_CHECK(object.Set(key, taken.ToValue()), "a detached member goes back");
        }
        // Repeated keys may have gone with an earlier removal.
        if (i % 2 == 1) {
            (void)object.Remove(key);
        }
    }
    // Get matches without regard to case, so it may find another member.
    FUZZ_CHECK(object.Set("added", JsonValue(1.5)) && object.Has("added"), "Set adds a member");
    checkRoundTrip(object.Serialize(false));
}

void editArray(const JsonArray& source) {
    JsonArray array(source);
    if (!array.Empty()) {
        const int size = array.Size();
        FUZZ_CHECK(array.Insert(0, array.Back()), "Insert before the first element");
        FUZZ_CHECK(array.Replace(size, array.Front()), "Replace the last element");
        FUZZ_CHECK(array.Size() == size + 1, "Insert grew the array by one");
        JsonValue first = array.At(0);
        if (first.IsArray()) {
            JsonArray taken = first.ToArray(true);
            FUZZ_CHECK(array.Size() == size, "detaching an element shortens the array");
            FUZZ_CHECK(array.Append(taken.ToValue()), "Append a detached element");
        }
        FUZZ_CHECK(array.Remove(array.Size() - 1), "Remove the last element");
    }
    FUZZ_CHECK(!array.Insert(array.Size(), JsonValue()), "Insert at the end is refused");
    FUZZ_CHECK(array.Append(JsonValue("x")), "Append to a valid array");
    checkRoundTrip(array.Serialize(false));
    array.Clear();
    FUZZ_CHECK(array.Valid() && array.Empty(), "Clear leaves a valid empty array");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    JsonDocument document(text);
    if (document.Valid()) {
        read(document.ToValue(), 0);
        const std::string first = document.Serialize(false);
        checkRoundTrip(first);
        // Compared after one round each: cJSON writes doubles near the
        // largest one with 15 digits, which read back as an infinity (null).
        JsonDocument formatted(document.Serialize(true));
        FUZZ_CHECK(formatted.Valid() && formatted.Serialize(false) == JsonDocument(first).Serialize(false),
                   "the formatted text reads as the compact one does");
        FUZZ_CHECK(JsonDocument(document).Serialize(false) == first, "a copy writes the same text");
    }

    // Always valid: text that is no object gives an empty one.
    JsonObject object(text);
    FUZZ_CHECK(object.Valid(), "an object built from text is valid");
    FUZZ_CHECK(document.Valid() || object.Empty(), "an unreadable text gives an empty object");
    readObject(object, 0);
    editObject(object);

    JsonArray array(text);
    FUZZ_CHECK(array.Valid(), "an array built from text is valid");
    FUZZ_CHECK(document.Valid() || array.Empty(), "an unreadable text gives an empty array");
    readArray(array, 0);
    editArray(array);
    return 0;
}
