#include "pndk/format/JsonValue.h"

#include <cjson/cJSON.h>

#include <utility>

#include "JsonNode.h"

namespace pndk {
namespace format {

const char* const kEmptyJsonObject = "{}";

namespace detail {

bool UsableNode(const cJSON* node)
{
    return node != nullptr && !cJSON_IsInvalid(node);
}

std::string Print(const cJSON* node, bool pretty)
{
    // The compact printer leaves no white space outside strings already.
    // cJSON_Minify is not run over it: it misreads a string that ends in
    // a backslash and then strips blanks and comment-like text from the
    // strings that follow.
    char* printed = pretty ? cJSON_Print(node) : cJSON_PrintUnformatted(node);
    if (printed == nullptr)
        return std::string();
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

cJSON* ParseWhole(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return cJSON_ParseWithOpts(text, nullptr, 1);
}

cJSON* Duplicate(const cJSON* node)
{
    if (node == nullptr)
        return nullptr;
    return cJSON_Duplicate(node, 1);
}

} // namespace detail

JsonValue::JsonValue() : node_(cJSON_CreateNull()), owned_(true) {}
JsonValue::JsonValue(bool value) : node_(cJSON_CreateBool(value ? 1 : 0)), owned_(true) {}
JsonValue::JsonValue(double value) : node_(cJSON_CreateNumber(value)), owned_(true) {}
JsonValue::JsonValue(int value) : node_(cJSON_CreateNumber(static_cast<double>(value))), owned_(true) {}
JsonValue::JsonValue(const std::string& value) : node_(cJSON_CreateString(value.c_str())), owned_(true) {}
JsonValue::JsonValue(const char* value) : node_(value ? cJSON_CreateString(value) : nullptr), owned_(true) {}
JsonValue::JsonValue(const JsonArray& array) : node_(detail::Duplicate(array.node_)), owned_(true) {}
JsonValue::JsonValue(const JsonObject& object) : node_(detail::Duplicate(object.node_)), owned_(true) {}
JsonValue::JsonValue(cJSON* node, cJSON* parent) : node_(node), parent_(parent), owned_(false) {}

JsonValue::JsonValue(const JsonValue& other) : node_(detail::Duplicate(other.node_)), owned_(true) {}

JsonValue::JsonValue(JsonValue&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)),
      parent_(std::exchange(other.parent_, nullptr)),
      owned_(std::exchange(other.owned_, false))
{
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    cJSON* copy = detail::Duplicate(other.node_);
    Delete();
    node_ = copy;
    parent_ = nullptr;
    owned_ = true;
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    if (this != &other) {
        Delete();
        std::swap(node_, other.node_);
        std::swap(parent_, other.parent_);
        std::swap(owned_, other.owned_);
    }
    return *this;
}

JsonValue::~JsonValue()
{
    Delete();
}

void JsonValue::Delete()
{
    if (!owned_)
        return;
    cJSON_Delete(node_);
    node_ = nullptr;
    parent_ = nullptr;
    owned_ = false;
}

bool JsonValue::Valid() const { return detail::UsableNode(node_); }
bool JsonValue::IsNull() const { return Valid() && cJSON_IsNull(node_); }
bool JsonValue::IsBoolean() const { return Valid() && cJSON_IsBool(node_); }
bool JsonValue::IsNumber() const { return Valid() && cJSON_IsNumber(node_); }
bool JsonValue::IsString() const { return Valid() && cJSON_IsString(node_); }
bool JsonValue::IsArray() const { return Valid() && cJSON_IsArray(node_); }
bool JsonValue::IsObject() const { return Valid() && cJSON_IsObject(node_); }

bool JsonValue::ToBoolean() const
{
    return IsBoolean() && cJSON_IsTrue(node_);
}

double JsonValue::ToDouble() const
{
    return IsNumber() ? node_->valuedouble : 0.0;
}

int JsonValue::ToInteger() const
{
    // cJSON keeps the number truncated and saturated to int beside it.
    return IsNumber() ? node_->valueint : 0;
}

std::string JsonValue::ToString() const
{
    if (!IsString() || node_->valuestring == nullptr)
        return std::string();
    return node_->valuestring;
}

JsonArray JsonValue::InspectArray() const
{
    if (!IsArray())
        return JsonArray();
    return JsonArray(node_, false);
}

JsonObject JsonValue::InspectObject() const
{
    if (!IsObject())
        return JsonObject();
    return JsonObject(node_, false);
}

cJSON* JsonValue::TakeIfMember() const
{
    if (owned_ || parent_ == nullptr)
        return nullptr;
    // A view outlives a detach of its node; detaching it a second time
    // would unlink a node that is no longer in the list.
    for (cJSON* child = parent_->child; child != nullptr; child = child->next) {
        if (child == node_)
            return cJSON_DetachItemViaPointer(parent_, node_);
    }
    return nullptr;
}

JsonArray JsonValue::ToArray(bool detach) const
{
    if (!IsArray())
        return JsonArray();
    if (detach) {
        if (cJSON* taken = TakeIfMember())
            return JsonArray(taken, true);
    }
    return JsonArray(detail::Duplicate(node_), true);
}

JsonObject JsonValue::ToObject(bool detach) const
{
    if (!IsObject())
        return JsonObject();
    if (detach) {
        if (cJSON* taken = TakeIfMember())
            return JsonObject(taken, true);
    }
    return JsonObject(detail::Duplicate(node_), true);
}

std::string JsonValue::Serialize(bool pretty) const
{
    if (!Valid())
        return std::string();
    return detail::Print(node_, pretty);
}

} // namespace format
} // namespace pndk
