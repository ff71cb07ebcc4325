#include "aaMenuApp/SingleValueBasedSettingValue.h"

namespace aaMenuApp {

template <>
utils::json::JsonContainer SingleValueBasedSettingValue<std::string>::toJson()
{
    auto out = utils::json::JsonContainer::createJsonObject();
    out.insert(std::string(key), value);
    return out;
}

template <>
utils::json::JsonContainer SingleValueBasedSettingValue<bool>::toJson()
{
    auto out = utils::json::JsonContainer::createJsonObject();
    out.insert(std::string(key), value);
    return out;
}

} // namespace aaMenuApp
