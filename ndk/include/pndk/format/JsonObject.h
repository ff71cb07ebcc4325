#pragma once

#include <string>
#include <vector>

#include "pndk/format/JsonValue.h"

namespace pndk {
namespace format {

// A JSON object. Built from text it is always valid: text that is not an
// object gives an empty one. Keys are looked up without regard to ASCII
// letter case; values passed in are deep-copied.
class JsonObject {
public:
    JsonObject();
    JsonObject(const std::string& text);
    JsonObject(const char* text);
    // Wraps `node` as it is, taking it over when `owned`.
    JsonObject(cJSON* node, bool owned);

    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();

    void Delete();

    bool Valid() const;
    int Size() const;
    // A valid object without members; an invalid object is not empty.
    bool Empty() const;

    bool Has(const char* key) const;
    bool Has(const std::string& key) const { return Has(key.c_str()); }
    // A view of the first member matching `key`; a JSON null without one.
    JsonValue Get(const char* key) const;
    JsonValue Get(const std::string& key) const { return Get(key.c_str()); }
    JsonValue operator[](const char* key) const { return Get(key); }
    JsonValue operator[](const std::string& key) const { return Get(key.c_str()); }

    // Afterwards the object holds the value under exactly `key`: a member
    // of that exact key is replaced in place, else one differing only in
    // letter case, else the value is added last.
    bool Set(const char* key, const JsonValue& value);
    bool Set(const char* key, JsonValue&& value) { return Set(key, static_cast<const JsonValue&>(value)); }
    bool Set(const std::string& key, const JsonValue& value) { return Set(key.c_str(), value); }
    bool Set(const std::string& key, JsonValue&& value) { return Set(key.c_str(), static_cast<const JsonValue&>(value)); }
    // Deletes the member of exactly `key`, else the first one differing
    // only in letter case; false when there was none.
    bool Remove(const char* key);
    bool Remove(const std::string& key) { return Remove(key.c_str()); }

    std::vector<std::string> Keys() const;

    JsonValue ToValue() const;
    std::string Serialize(bool pretty) const;

private:
    friend class JsonValue;

    cJSON* node_ = nullptr;
    bool owned_ = false;
};

} // namespace format
} // namespace pndk
