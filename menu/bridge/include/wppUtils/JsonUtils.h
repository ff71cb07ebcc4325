#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "utils/json/JsonContainer.h"

// Small JSON helpers shared by the settings model and the menu host. Every
// function throws utils::Exception, as the container does, when the target
// is not a JSON object. Safe on any thread for containers of one thread.
namespace wppUtils {

// Sets each named member of `object` to a copy of its value, replacing a
// member of that name; the value given stays as it was. Returns `object`.
inline utils::json::JsonContainer& buildJsonObj(utils::json::JsonContainer& object)
{
    return object;
}

template <typename... Rest>
utils::json::JsonContainer& buildJsonObj(utils::json::JsonContainer& object, const char* key,
                                         utils::json::JsonContainer value, Rest&&... rest)
{
    object.insert(std::string(key), value);
    return buildJsonObj(object, std::forward<Rest>(rest)...);
}

// A new object holding one member.
inline utils::json::JsonContainer buildJsonObj(const char* key, utils::json::JsonContainer value)
{
    auto object = utils::json::JsonContainer::createJsonObject();
    object.insert(std::string(key), value);
    return object;
}

// Sets a member of `object` to `value` (a std::string gives a text member),
// replacing a member of that name. A C string has no form here: it is passed
// as a std::string, so that the text is copied into the document.
template <typename T,
          std::enable_if_t<!std::is_same<std::decay_t<T>, const char*>::value &&
                               !std::is_same<std::decay_t<T>, char*>::value,
                           int> = 0>
void jsonObjectInsert(utils::json::JsonContainer& object, const char* key, T value)
{
    object.insert(std::string(key), value);
}

} // namespace wppUtils
