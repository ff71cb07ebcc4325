#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "utils/json/JsonContainer.h"

namespace aaMenuApp {
namespace descriptorSupport {

// The low 32 bits of a value, as the preset's 32-bit enumerations and
// indices take it.
inline int32_t low32(long long value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// `value` - 1 in 32 bits, wrapping: the reader counts options from 0 where
// the enumerations count from 1.
inline int32_t low32MinusOne(long long value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) - 1u);
}

// A fixed choice list for the screens: {label: number, ...}, inserted in
// the given order.
inline utils::json::JsonContainer labelledNumbers(std::initializer_list<std::pair<const char*, int>> choices)
{
    auto object = utils::json::JsonContainer::createJsonObject();
    for (const auto& choice : choices) {
        object.insert(choice.first, int{choice.second});
    }
    return object;
}

} // namespace descriptorSupport
} // namespace aaMenuApp
