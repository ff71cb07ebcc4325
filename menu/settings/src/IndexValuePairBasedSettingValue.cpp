#include "aaMenuApp/IndexValuePairBasedSettingValue.h"

#include <utility>

namespace aaMenuApp {
namespace {

template <typename V>
utils::json::JsonContainer pairUnder(const char* key, int index, V value)
{
    auto pair = utils::json::JsonContainer::createJsonObject();
    pair.insert("index", static_cast<long long>(index));
    pair.insert("value", std::move(value));
    auto out = utils::json::JsonContainer::createJsonObject();
    out.insert(std::string(key), std::move(pair));
    return out;
}

} // namespace

template <>
utils::json::JsonContainer IndexValuePairBasedSettingValue<float>::toJson()
{
    return pairUnder(key, index, static_cast<double>(value));
}

template <>
utils::json::JsonContainer IndexValuePairBasedSettingValue<int>::toJson()
{
    return pairUnder(key, index, static_cast<long long>(value));
}

template <>
utils::json::JsonContainer IndexValuePairBasedSettingValue<std::string>::toJson()
{
    return pairUnder(key, index, value);
}

} // namespace aaMenuApp
