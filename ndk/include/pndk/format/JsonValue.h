#pragma once

#include <string>

struct cJSON;

namespace pndk {
namespace format {

class JsonArray;
class JsonObject;
class JsonDocument;

// The default object text, also what an empty object serialises to.
extern const char* const kEmptyJsonObject;

// One JSON node of any type. A value either owns its tree or borrows a
// node living in a tree owned elsewhere (a view from Get, At, ToValue...);
// a view is usable only while that node stays in its tree. Nothing here
// throws or reports an error: wrong types read as false, 0 or "".
class JsonValue {
public:
    JsonValue();
    JsonValue(bool value);
    JsonValue(double value);
    JsonValue(int value);
    JsonValue(const std::string& value);
    JsonValue(const char* value);
    JsonValue(const JsonArray& array);
    JsonValue(const JsonObject& object);
    JsonValue(cJSON* node, cJSON* parent);

    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    void Delete();

    bool Valid() const;
    bool IsNull() const;
    bool IsBoolean() const;
    bool IsNumber() const;
    bool IsString() const;
    bool IsArray() const;
    bool IsObject() const;

    bool ToBoolean() const;
    double ToDouble() const;
    int ToInteger() const;
    std::string ToString() const;

    // Views of this same node when the type fits, else new empty ones.
    JsonArray InspectArray() const;
    JsonObject InspectObject() const;
    // Owned containers. With `detach`, a view reached through its container
    // is taken out of that container instead of being copied.
    JsonArray ToArray(bool detach) const;
    JsonObject ToObject(bool detach) const;

    std::string Serialize(bool pretty) const;

private:
    friend class JsonArray;
    friend class JsonObject;
    friend class JsonDocument;

    cJSON* TakeIfMember() const;

    cJSON* node_ = nullptr;
    cJSON* parent_ = nullptr;
    bool owned_ = false;
};

} // namespace format
} // namespace pndk

#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonObject.h"
