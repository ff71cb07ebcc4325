#include "pndk/format/JsonObject.h"

#include <cjson/cJSON.h>

#include <utility>

#include "JsonNode.h"

namespace pndk {
namespace format {

JsonObject::JsonObject() : node_(cJSON_CreateObject()), owned_(true) {}

JsonObject::JsonObject(const std::string& text) : JsonObject(text.c_str()) {}

JsonObject::JsonObject(const char* text) : node_(detail::ParseWhole(text)), owned_(true)
{
    if (!Valid()) {
        cJSON_Delete(node_);
        node_ = detail::ParseWhole(kEmptyJsonObject);
    }
}

JsonObject::JsonObject(cJSON* node, bool owned) : node_(node), owned_(owned) {}

JsonObject::JsonObject(const JsonObject& other) : node_(detail::Duplicate(other.node_)), owned_(true) {}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)), owned_(std::exchange(other.owned_, false))
{
}

JsonObject& JsonObject::operator=(const JsonObject& other)
{
    cJSON* copy = detail::Duplicate(other.node_);
    Delete();
    node_ = copy;
    owned_ = true;
    return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept
{
    if (this != &other) {
        Delete();
        std::swap(node_, other.node_);
        std::swap(owned_, other.owned_);
    }
    return *this;
}

JsonObject::~JsonObject()
{
    Delete();
}

void JsonObject::Delete()
{
    if (!owned_)
        return;
    cJSON_Delete(node_);
    node_ = nullptr;
    owned_ = false;
}

bool JsonObject::Valid() const
{
    return detail::UsableNode(node_) && cJSON_IsObject(node_);
}

int JsonObject::Size() const
{
    return Valid() ? cJSON_GetArraySize(node_) : 0;
}

bool JsonObject::Empty() const
{
    return Valid() && node_->child == nullptr;
}

bool JsonObject::Has(const char* key) const
{
    return Valid() && key != nullptr && cJSON_HasObjectItem(node_, key);
}

JsonValue JsonObject::Get(const char* key) const
{
    if (!Has(key))
        return JsonValue();
    return JsonValue(cJSON_GetObjectItem(node_, key), node_);
}

bool JsonObject::Set(const char* key, const JsonValue& value)
{
    if (!Valid() || key == nullptr)
        return false;
    cJSON* copy = detail::Duplicate(value.node_);
    if (copy == nullptr)
        return false;
    cJSON_bool done = 0;
    if (cJSON_GetObjectItemCaseSensitive(node_, key) != nullptr) {
        done = cJSON_ReplaceItemInObjectCaseSensitive(node_, key, copy);
    } else if (cJSON_GetObjectItem(node_, key) != nullptr) {
        // Only a member differing in letter case: it gives way to the value
        // under the given key, so that Get(key) then finds the new value.
        done = cJSON_ReplaceItemInObject(node_, key, copy);
    } else {
        done = cJSON_AddItemToObject(node_, key, copy);
    }
    if (!done)
        cJSON_Delete(copy);
    return done != 0;
}

bool JsonObject::Remove(const char* key)
{
    if (!Valid() || key == nullptr)
        return false;
    cJSON* member = cJSON_GetObjectItemCaseSensitive(node_, key);
    if (member == nullptr)
        member = cJSON_GetObjectItem(node_, key);
    if (member == nullptr)
        return false;
    cJSON_Delete(cJSON_DetachItemViaPointer(node_, member));
    return true;
}

std::vector<std::string> JsonObject::Keys() const
{
    std::vector<std::string> keys;
    if (!Valid())
        return keys;
    for (const cJSON* child = node_->child; child != nullptr; child = child->next)
        keys.emplace_back(child->string != nullptr ? child->string : "");
    return keys;
}

JsonValue JsonObject::ToValue() const
{
    if (!Valid())
        return JsonValue();
    return JsonValue(node_, nullptr);
}

std::string JsonObject::Serialize(bool pretty) const
{
    if (!Valid())
        return std::string();
    return detail::Print(node_, pretty);
}

} // namespace format
} // namespace pndk
