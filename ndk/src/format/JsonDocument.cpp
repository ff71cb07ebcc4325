#include "pndk/format/JsonDocument.h"

#include <cjson/cJSON.h>

#include <utility>

#include "JsonNode.h"

namespace pndk {
namespace format {

JsonDocument::JsonDocument() = default;

JsonDocument::JsonDocument(const std::string& text) : JsonDocument(text.c_str()) {}

JsonDocument::JsonDocument(const char* text) : node_(detail::ParseWhole(text)), owned_(true) {}

JsonDocument::JsonDocument(const JsonValue& value) : node_(detail::Duplicate(value.node_)), owned_(true) {}

JsonDocument::JsonDocument(JsonValue&& value) noexcept
    : node_(std::exchange(value.node_, nullptr)), owned_(std::exchange(value.owned_, false))
{
    value.parent_ = nullptr;
}

JsonDocument::JsonDocument(const JsonDocument& other) : node_(detail::Duplicate(other.node_)), owned_(true) {}

JsonDocument::JsonDocument(JsonDocument&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)), owned_(std::exchange(other.owned_, false))
{
}

JsonDocument& JsonDocument::operator=(const JsonDocument& other)
{
    cJSON* copy = detail::Duplicate(other.node_);
    Delete();
    node_ = copy;
    owned_ = true;
    return *this;
}

JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept
{
    if (this != &other) {
        Delete();
        std::swap(node_, other.node_);
        std::swap(owned_, other.owned_);
    }
    return *this;
}

JsonDocument::~JsonDocument()
{
    Delete();
}

void JsonDocument::Delete()
{
    if (!owned_)
        return;
    cJSON_Delete(node_);
    node_ = nullptr;
    owned_ = false;
}

bool JsonDocument::Valid() const
{
    return detail::UsableNode(node_);
}

JsonValue JsonDocument::ToValue() const
{
    if (!Valid())
        return JsonValue();
    return JsonValue(node_, nullptr);
}

bool JsonDocument::operator==(const JsonDocument& other) const
{
    if (node_ == nullptr || other.node_ == nullptr)
        return false;
    return cJSON_Compare(node_, other.node_, 1) != 0;
}

std::string JsonDocument::Serialize(bool pretty) const
{
    if (!Valid())
        return std::string();
    return detail::Print(node_, pretty);
}

} // namespace format
} // namespace pndk
