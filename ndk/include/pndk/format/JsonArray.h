#pragma once

#include <string>

#include "pndk/format/JsonValue.h"

namespace pndk {
namespace format {

// A JSON array. Built from text it is always valid: text that is not an
// array gives an empty one. Values passed in are deep-copied.
class JsonArray {
public:
    JsonArray();
    JsonArray(const std::string& text);
    JsonArray(const char* text);
    // Wraps `node` as it is, taking it over when `owned`.
    JsonArray(cJSON* node, bool owned);

    JsonArray(const JsonArray& other);
    JsonArray(JsonArray&& other) noexcept;
    JsonArray& operator=(const JsonArray& other);
    JsonArray& operator=(JsonArray&& other) noexcept;
    ~JsonArray();

    void Delete();

    bool Valid() const;
    int Size() const;
    bool Empty() const { return Size() == 0; }
    bool ValidIndex(int index) const;

    // Views of elements; a JSON null when there is no such element.
    JsonValue At(int index) const;
    JsonValue operator[](int index) const { return At(index); }
    JsonValue Front() const;
    JsonValue Back() const;

    // Insert only places before an existing element, never at the end.
    bool Insert(int index, const JsonValue& value);
    bool Replace(int index, const JsonValue& value);
    bool Remove(int index);
    bool Append(const JsonValue& value);
    void Clear();

    JsonValue ToValue() const;
    std::string Serialize(bool pretty) const;

private:
    friend class JsonValue;

    cJSON* node_ = nullptr;
    bool owned_ = false;
};

} // namespace format
} // namespace pndk
