#include "pndk/format/JsonArray.h"

#include <cjson/cJSON.h>

#include <utility>

#include "JsonNode.h"

namespace pndk {
namespace format {

JsonArray::JsonArray() : node_(cJSON_CreateArray()), owned_(true) {}

JsonArray::JsonArray(const std::string& text) : JsonArray(text.c_str()) {}

JsonArray::JsonArray(const char* text) : node_(detail::ParseWhole(text)), owned_(true)
{
    if (!Valid()) {
        cJSON_Delete(node_);
        node_ = cJSON_CreateArray();
    }
}

JsonArray::JsonArray(cJSON* node, bool owned) : node_(node), owned_(owned) {}

JsonArray::JsonArray(const JsonArray& other) : node_(detail::Duplicate(other.node_)), owned_(true) {}

JsonArray::JsonArray(JsonArray&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)), owned_(std::exchange(other.owned_, false))
{
}

JsonArray& JsonArray::operator=(const JsonArray& other)
{
    cJSON* copy = detail::Duplicate(other.node_);
    Delete();
    node_ = copy;
    owned_ = true;
    return *this;
}

JsonArray& JsonArray::operator=(JsonArray&& other) noexcept
{
    if (this != &other) {
        Delete();
        std::swap(node_, other.node_);
        std::swap(owned_, other.owned_);
    }
    return *this;
}

JsonArray::~JsonArray()
{
    Delete();
}

void JsonArray::Delete()
{
    if (!owned_)
        return;
    cJSON_Delete(node_);
    node_ = nullptr;
    owned_ = false;
}

bool JsonArray::Valid() const
{
    return detail::UsableNode(node_) && cJSON_IsArray(node_);
}

int JsonArray::Size() const
{
    return Valid() ? cJSON_GetArraySize(node_) : 0;
}

bool JsonArray::ValidIndex(int index) const
{
    return Valid() && index >= 0 && index < Size();
}

JsonValue JsonArray::At(int index) const
{
    if (!ValidIndex(index))
        return JsonValue();
    return JsonValue(cJSON_GetArrayItem(node_, index), node_);
}

JsonValue JsonArray::Front() const
{
    return At(0);
}

JsonValue JsonArray::Back() const
{
    return At(Size() - 1);
}

bool JsonArray::Insert(int index, const JsonValue& value)
{
    if (!ValidIndex(index))
        return false;
    cJSON* copy = detail::Duplicate(value.node_);
    if (copy == nullptr)
        return false;
    // Spliced in here: the packaged cJSON_InsertItemInArray refuses every
    // position but the first. The first element's prev is the last one.
    cJSON* after = cJSON_GetArrayItem(node_, index);
    copy->next = after;
    copy->prev = after->prev;
    after->prev = copy;
    if (after == node_->child)
        node_->child = copy;
    else
        copy->prev->next = copy;
    return true;
}

bool JsonArray::Replace(int index, const JsonValue& value)
{
    if (!ValidIndex(index))
        return false;
    cJSON* copy = detail::Duplicate(value.node_);
    if (copy == nullptr)
        return false;
    if (!cJSON_ReplaceItemInArray(node_, index, copy)) {
        cJSON_Delete(copy);
        return false;
    }
    return true;
}

bool JsonArray::Remove(int index)
{
    if (!ValidIndex(index))
        return false;
    cJSON_DeleteItemFromArray(node_, index);
    return true;
}

bool JsonArray::Append(const JsonValue& value)
{
    if (!Valid())
        return false;
    cJSON* copy = detail::Duplicate(value.node_);
    if (copy == nullptr)
        return false;
    if (!cJSON_AddItemToArray(node_, copy)) {
        cJSON_Delete(copy);
        return false;
    }
    return true;
}

void JsonArray::Clear()
{
    if (!Valid())
        return;
    // From the last element to the first; the first's prev is the last.
    while (node_->child != nullptr) {
        cJSON* last = node_->child->prev != nullptr ? node_->child->prev : node_->child;
        cJSON_Delete(cJSON_DetachItemViaPointer(node_, last));
    }
}

JsonValue JsonArray::ToValue() const
{
    if (!Valid())
        return JsonValue();
    return JsonValue(node_, nullptr);
}

std::string JsonArray::Serialize(bool pretty) const
{
    if (!Valid())
        return std::string();
    return detail::Print(node_, pretty);
}

} // namespace format
} // namespace pndk
