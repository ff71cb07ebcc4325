#include "aaMenuApp/ToggleBasedSettingValue.h"

#include <string>

namespace aaMenuApp {

utils::json::JsonContainer ToggleBasedSettingValue::toJson()
{
    auto out = utils::json::JsonContainer::createJsonObject();
    out.insert(std::string(key), value != 0);
    return out;
}

} // namespace aaMenuApp
