#pragma once

#include <string>

#include "pndk/format/JsonValue.h"

namespace pndk {
namespace format {

// A whole parsed JSON text of any type. Text that does not parse leaves
// the document invalid (no fall-back).
class JsonDocument {
public:
    JsonDocument();
    JsonDocument(const std::string& text);
    JsonDocument(const char* text);
    JsonDocument(const JsonValue& value);
    // Takes the value's node and ownership; the value is left empty.
    JsonDocument(JsonValue&& value) noexcept;

    JsonDocument(const JsonDocument& other);
    JsonDocument(JsonDocument&& other) noexcept;
    JsonDocument& operator=(const JsonDocument& other);
    JsonDocument& operator=(JsonDocument&& other) noexcept;
    ~JsonDocument();

    void Delete();

    bool Valid() const;
    JsonValue ToValue() const;
    // Deep comparison with case-sensitive keys; false when either is empty.
    bool operator==(const JsonDocument& other) const;
    bool operator!=(const JsonDocument& other) const { return !(*this == other); }

    std::string Serialize(bool pretty) const;

private:
    cJSON* node_ = nullptr;
    bool owned_ = false;
};

} // namespace format
} // namespace pndk
