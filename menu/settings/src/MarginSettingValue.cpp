#include "aaMenuApp/MarginSettingValue.h"

#include <cmath>
#include <limits>
#include <string>

namespace aaMenuApp {
namespace {

// Toward zero, as the reader expects whole pixels. A margin the rule book
// could not give as a number (NaN, out of range) must not make the cast
// undefined: it is clamped, and NaN becomes 0.
long long wholePixels(float margin)
{
    if (std::isnan(margin)) {
        return 0;
    }
    const double truncated = std::trunc(static_cast<double>(margin));
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<long long>(truncated);
}

} // namespace

MarginSettingValue::MarginSettingValue(psdk::presets::AaSettingType type, const char* readerKey, int optionIndex,
                                       const psdk::presets::PageMargin& margin)
    : AaMenuSettingValue(type, readerKey),
      index(optionIndex),
      top(margin.top),
      bottom(margin.bottom),
      left(margin.left),
      right(margin.right)
{
}

utils::json::JsonContainer MarginSettingValue::toJson()
{
    auto margins = utils::json::JsonContainer::createJsonObject();
    margins.insert("top", wholePixels(top));
    margins.insert("left", wholePixels(left));
    margins.insert("bottom", wholePixels(bottom));
    margins.insert("right", wholePixels(right));
    margins.insert("index", static_cast<long long>(index));
    auto out = utils::json::JsonContainer::createJsonObject();
    out.insert(std::string(key), std::move(margins));
    return out;
}

} // namespace aaMenuApp
